import type { MessageCatalogue } from '../../en';

export const worktreeRow: MessageCatalogue['worktreeRow'] = {
  main: 'worktree principal',
  locked: 'Bloqueado',
  missing: 'Falta la carpeta',
  removing: 'Quitando',
  prune: 'Poda para quitar esta entrada',
  compare: 'Comparar con main',
  terminal: 'Abrir en la terminal',
  editor: 'Abrir en el editor',
  remove: 'Quitar worktree',
  lock: 'Bloquear worktree',
};
