import type { MessageCatalogue } from '../../en';

export const sidebar: MessageCatalogue['sidebar'] = {
  branches: 'Ramas',
  worktrees: 'Worktrees',
  sortByName: 'Ordenar por nombre',
  sortByRecent: 'Ordenar por último commit',
  tags: 'Etiquetas',
  noRepository: 'Ningún repositorio abierto',
  noBranches: 'Aún no hay ramas',
  noRemoteBranches: 'No hay ramas remotas',
  noTags: 'No hay etiquetas',
  noWorktrees: 'No hay worktrees enlazados',
  noMatches: 'Nada coincide con el filtro.',
  worktreesFailed: 'No se pudieron listar los worktrees. {message}',
  worktreesUnlisted: 'No se pudieron listar los worktrees',
  notFound: 'no encontrado',
  mainWorktree: 'worktree principal',
  label: 'Barra lateral',
  filter: 'Filtrar',
  repositories: 'Repositorios',
  remoteBranches: 'Ramas remotas',
  countOf: '{n} de {m}',
};
