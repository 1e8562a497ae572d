import type { MessageCatalogue } from '../../en';

export const picker: MessageCatalogue['picker'] = {
  diffFrom: 'Diff desde…',
  compareWith: 'Comparar {subject} con…',
  placeholder: 'Rama, etiqueta, commit, worktree o un rango como v2.3.1..main',
  close: 'Cerrar',
  range: 'Rango',
  endpoints: 'Extremos',
  branches: 'Ramas',
  tags: 'Etiquetas',
  worktrees: 'Worktrees',
  recentCommits: 'Commits recientes',
  current: 'actual',
  worktreeAt: 'worktree',
  rangeHelp: 'A..B lista lo que B tiene y A no. A...B compara ambos lados con su base de fusión.',
  empty: 'Ninguna referencia coincide con "{query}". Prueba una rama, etiqueta, hash o ruta de worktree.',
  refsFailed:
    'No se pudieron listar las referencias. {message} Escribe un hash de commit para seguir, o abre una terminal para comprobar el repositorio.',
  choose: 'elegir',
  switchDots: 'cambiar A..B / A...B',
  closeHint: 'cerrar',
  checkout: 'Cambiar a',
  mergeInto: 'Fusionar en {branch}',
  rebaseOnto: 'Rebasar {branch} sobre',
  createFrom: 'Crear una rama desde',
};
