import type { MessageCatalogue } from '../../en';

export const detail: MessageCatalogue['detail'] = {
  commit: 'Commit',
  copyHash: 'Copiar el hash completo',
  review: 'Revisar',
  selectCommit: 'Selecciona un commit para ver qué cambió',
  nothingUntilOpen: 'No hay nada que mostrar hasta que se abra el repositorio',
  parent: 'Padre',
  parents: 'Padres',
  files: '{n} archivo | {n} archivos',
  file: 'Archivos cambiados',
  generated: '{n} generado | {n} generados',
  tests: '{n} prueba | {n} pruebas',
  test: 'prueba',
  binary: 'binario',
  generatedLabel: 'generado',
  parentNotLoaded: 'Ese padre está más abajo de lo que se ha cargado del historial.',
};
