import type { MessageCatalogue } from '../../en';

export const progress: MessageCatalogue['progress'] = {
  label: 'Progreso',
};
