import type { MessageCatalogue } from '../../en';

export const find: MessageCatalogue['find'] = {
  label: 'Buscar en el cambio',
  placeholder: 'Buscar',
  matchCase: 'Distinguir mayúsculas',
  previous: 'Coincidencia anterior',
  next: 'Coincidencia siguiente',
  close: 'Cerrar la búsqueda',
  count: '{current} de {count}',
  matches: '{count} coincidencia | {count} coincidencias',
  noResults: 'Sin resultados',
};
