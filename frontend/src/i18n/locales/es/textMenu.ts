import type { MessageCatalogue } from '../../en';

export const textMenu: MessageCatalogue['textMenu'] = {
  label: 'Texto',
  copy: 'Copiar',
};
