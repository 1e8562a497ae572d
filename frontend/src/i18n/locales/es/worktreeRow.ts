import type { MessageCatalogue } from '../../en';

export const worktreeRow: MessageCatalogue['worktreeRow'] = {
  main: 'principal',
  locked: 'Bloqueado',
  missing: 'Carpeta no encontrada',
  removing: 'Quitando',
  prune: 'Poda para quitar esta entrada',
  compare: 'Comparar con main',
  terminal: 'Abrir en la terminal',
  editor: 'Abrir en el editor',
  remove: 'Quitar worktree',
  lock: 'Bloquear worktree',
};
