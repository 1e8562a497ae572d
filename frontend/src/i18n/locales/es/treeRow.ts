import type { MessageCatalogue } from '../../en';

export const treeRow: MessageCatalogue['treeRow'] = {
  generated: 'Generado',
  reviewed: 'Revisado',
  changedSinceReview: 'Cambiado desde la revisión',
  changed: 'Cambiado',
  expand: 'Expandir',
  collapse: 'Contraer',
  binary: 'Binario',
  conflict: 'Conflicto',
};
