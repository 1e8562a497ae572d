import type { MessageCatalogue } from '../../en';

export const errors: MessageCatalogue['errors'] = {
  repoNotFound: 'No se pudo abrir {path}. La carpeta se eliminó o ya no es un repositorio Git.',
  repoInvalid: 'No se pudo abrir {path}. {message}',
  corruptObject: 'El repositorio tiene un objeto dañado. {message}',
  refNotFound: 'Esa rama o ese commit ya no existe. {message}',
  headMoved: 'HEAD se movió mientras tanto: no se cambió nada.',
  headHeld: 'Una operación en curso o unos conflictos retienen HEAD: termínala o abórtala, o resuélvelos, primero. {message}',
  cancelled: 'La operación se canceló.',
  timeout: 'La operación tardó demasiado y se detuvo.',
  gitNotStarted: 'No se pudo iniciar git. {message} Indica el ejecutable de git en Ajustes.',
  indexLock:
    'git no pudo tomar el bloqueo del índice (index.lock). Puede que otro proceso de git esté en marcha; si no hay ninguno, elimina .git/index.lock e inténtalo de nuevo. {message}',
  gitFailed: 'git informó de un error. {message}',
  spawnFailed: 'No se pudo iniciar el comando. {message}',
  notOnDisk: '{path} no está en el disco.',
  indexDatabase: 'No se pudo guardar la lista de repositorios. {message}',
  indexFolder: 'No se pudo buscar en {path}. {message}',
  watcherUnavailable: 'Los cambios en este repositorio no se detectarán automáticamente.',
  stashNotFound: 'Ese stash ya no está en la lista: se aplicó o se desechó fuera de Talvoru.',
  notConflicted: '{path} ya no está en conflicto: no se escribió nada.',
  conflictGone: 'El conflicto de {path} no se puede recuperar: git ya no conserva sus lados.',
  submoduleConflict: '{path} es un submódulo: cambia al commit que quieras dentro de él y márcalo como resuelto.',
  generic: '{message}',
};
