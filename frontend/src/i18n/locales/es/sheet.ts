import type { MessageCatalogue } from '../../en';

export const sheet: MessageCatalogue['sheet'] = {
  close: 'Cerrar',
};
