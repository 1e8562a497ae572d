import type { MessageCatalogue } from '../../en';

export const contextMenu: MessageCatalogue['contextMenu'] = {
  label: 'Menú contextual',
};
