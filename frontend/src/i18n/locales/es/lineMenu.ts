import type { MessageCatalogue } from '../../en';

export const lineMenu: MessageCatalogue['lineMenu'] = {
  label: 'Línea',
  openAtLine: 'Abrir en el editor en la línea {line}',
};
