import type { MessageCatalogue } from '../../en';

export const folder: MessageCatalogue['folder'] = {
  title: 'Cambios de la carpeta',
  refresh: 'Leer de nuevo todos los repositorios',
  expand: 'Expandir {name}',
  collapse: 'Contraer {name}',
  openRepository: 'Abrir en la ventana',
  openRepositoryNamed: 'Abrir {name}',
  clean: '{n} repositorio sin cambios | {n} repositorios sin cambios',
  reading: '{n} en lectura',
  readingLine: 'Leyendo {n} repositorio… | Leyendo {n} repositorios…',
  readingOne: 'Leyendo…',
  noChanges: 'Sin cambios',
  looking: 'Buscando repositorios en {folder}…',
  empty: 'No hay repositorios en {project}.',
  scanFailed: 'No se pudo buscar en {folder}.',
  scanAgain: 'Buscar de nuevo',
  allClean: 'Nada que confirmar en {n} repositorio. | Nada que confirmar en {n} repositorios.',
  allCleanDetail: 'Cada repositorio del proyecto coincide con su último commit.',
};
