import type { MessageCatalogue } from '../../en';

export const folder: MessageCatalogue['folder'] = {
  scanAgain: 'Buscar de nuevo',
};
