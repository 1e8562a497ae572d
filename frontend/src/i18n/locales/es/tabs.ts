import type { MessageCatalogue } from '../../en';

export const tabs: MessageCatalogue['tabs'] = {
  label: 'Pestañas',
  close: 'Cerrar pestaña',
  closeWith: '{keys} la cierra',
  graph: 'Grafo',
  review: 'Revisión',
  changes: 'Cambios',
  overview: 'Resumen',
  worktrees: 'Worktrees',
  settings: 'Ajustes',
  comparison: '{a} ↔ {b}',
};
