import type { MessageCatalogue } from '../../en';

export const sequencer: MessageCatalogue['sequencer'] = {
  operations: {
    merge: 'la fusión',
    rebase: 'el rebase',
    'cherry-pick': 'el cherry-pick',
    revert: 'la reversión',
    none: 'la operación',
  },
  banner: {
    merge: 'Fusionando {source} en {branch}',
    mergeUnknown: 'Fusionando en {branch}',
    rebase: 'Rebasando {branch}',
    'cherry-pick': 'Cherry-pick sobre {branch}',
    revert: 'Revirtiendo en {branch}',
    none: 'Conflictos en {branch}',
    conflicts: '{n} conflicto | {n} conflictos',
    hint: 'Resuelve los archivos, márcalos y continúa.',
    hintClean: 'Todos los conflictos están marcados como resueltos; continúa o aborta.',
    resolve: 'Resolver…',
    continue: 'Continuar',
    skip: 'Saltar',
    abort: 'Abortar {operation}…',
    abortTitle: '¿Abortar {operation}?',
    abortBody: 'Los cambios de la operación se descartan y el árbol de trabajo vuelve a como estaba antes de empezar.',
    abortConfirm: 'Abortar {operation}',
    failed: 'git se negó. {message}',
  },
  conflicts: 'Conflictos',
  markResolved: 'Marcar como resuelto',
  markAllResolved: 'Marcar todo como resuelto',
  side: {
    use: { ref: 'Usar la versión de {name}', commit: 'Usar la versión de {hash}', before: 'Usar la versión anterior a {hash}' },
    title: {
      ref: '¿Usar la versión de {file} de {name}?',
      commit: '¿Usar la versión de {file} de {hash}?',
      before: '¿Usar la versión de {file} anterior a {hash}?',
    },
    lost: { ref: 'Los cambios de {name} en {path}', commit: 'Los cambios de {hash} en {path}', before: 'La reversión de {hash} en {path}' },
    holder: { ref: '{name}', commit: '{hash}', before: 'el estado anterior a {hash}' },
    body:
      '{lost}, y cualquier edición hecha desde el conflicto, se pierden, y el archivo queda marcado como resuelto. Deshacer en el aviso recupera el conflicto.',
    bodyDeleted:
      '{lost}, y cualquier edición hecha desde el conflicto, se pierden: el archivo se elimina, pues {holder} no tiene versión de él, y queda marcado como resuelto. Deshacer en el aviso recupera el conflicto.',
    used: {
      ref: 'Usada la versión de {file} de {name}',
      commit: 'Usada la versión de {file} de {hash}',
      before: 'Usada la versión de {file} anterior a {hash}',
    },
    undo: 'Deshacer',
    takeFailed: 'No se pudo usar la versión de un lado de {path}. {message}',
    undoFailed: 'No se pudo recuperar el conflicto de {path}. {message}',
  },
  kinds: {
    'both-modified': 'modificado en ambos',
    'both-added': 'añadido en ambos',
    'both-deleted': 'borrado en ambos',
    'deleted-by-us': 'borrado por nosotros',
    'deleted-by-them': 'borrado por ellos',
    'added-by-us': 'añadido por nosotros',
    'added-by-them': 'añadido por ellos',
  },
};
