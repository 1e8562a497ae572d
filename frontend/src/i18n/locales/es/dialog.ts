import type { MessageCatalogue } from '../../en';

export const dialog: MessageCatalogue['dialog'] = {
  cancel: 'Cancelar',
  confirm: 'Aceptar',
};
