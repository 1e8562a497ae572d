import type { MessageCatalogue } from '../../en';

export const topBar: MessageCatalogue['topBar'] = {
  search: 'Buscar o ejecutar un comando…',
  settings: 'Ajustes',
  graphFocus: 'Foco en el grafo',
  reviewFocus: 'Foco en la revisión',
  changes: 'Cambios',
  changesCount: 'Cambios, {n} archivo cambiado | Cambios, {n} archivos cambiados',
  noProject: 'Ningún proyecto abierto',
  overview: 'Vista del proyecto',
};
