import type { MessageCatalogue } from '../../en';

export const hunkRow: MessageCatalogue['hunkRow'] = {
  markReviewed: 'Marcar como revisado',
  reviewed: 'Revisado',
};
