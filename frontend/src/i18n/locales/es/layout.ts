import type { MessageCatalogue } from '../../en';

export const layout: MessageCatalogue['layout'] = {
  resizeSidebar: 'Cambiar el ancho de la barra lateral',
  resizeColumn: 'Cambiar el ancho de la columna {name}',
};
