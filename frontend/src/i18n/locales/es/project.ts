import type { MessageCatalogue } from '../../en';

export const project: MessageCatalogue['project'] = {
  repositories: '{n} repositorio | {n} repositorios',
  edit: 'Editar proyecto…',
  missing: 'no encontrado',
  checklistEmpty: 'Ningún repositorio coincide.',
  new: {
    open: 'Nuevo proyecto…',
    title: 'Nuevo proyecto',
    body: 'Un proyecto agrupa repositorios y worktrees de cualquier carpeta. Crearlo no toca ningún repositorio.',
    name: 'Nombre',
    nameInvalid: 'Entre 1 y 100 caracteres',
    repositories: 'Repositorios',
    filter: 'Filtrar repositorios',
    addRepository: 'Añadir repositorio…',
    confirm: 'Crear con {n} repositorio | Crear con {n} repositorios',
    added: 'Añadidos',
  },
  editDialog: {
    title: 'Editar proyecto',
    save: 'Guardar',
    order: 'en este orden en la vista general',
    missing: 'no encontrado',
    moveUp: 'Subir {name}',
    moveDown: 'Bajar {name}',
    remove: 'Quitar {name} del proyecto',
    none: 'Aún no hay repositorios.',
    hint: '{up} y {down} mueven el repositorio enfocado y {remove} lo quita. Quitarlo deja su carpeta como está.',
    delete: 'Eliminar proyecto…',
    found: 'Encontrados en su carpeta',
    noneFound: 'La búsqueda en su carpeta aún no ha encontrado ningún repositorio.',
    foundHint: 'La búsqueda los añade y los quita por sí sola.',
    byHand: 'Añadidos a mano',
    leaving:
      'Sale de Talvoru al guardar: ningún otro proyecto lo contiene. | Salen de Talvoru al guardar: ningún otro proyecto los contiene.',
  },
  loadFailed: 'No se pudo leer la lista de repositorios. {message}',
  checklistNothing: 'Ningún repositorio que añadir.',
  emptyFolder: 'No hay repositorios en {project}.',
  empty: 'No hay repositorios en {project}. Añade los que lo forman.',
  allMissing: 'Los repositorios de {project} no se encuentran. Edita el proyecto, o recupera sus carpetas.',
  allMissingFolder: 'Los repositorios de {project} no se encuentran. Vuelve a buscar en su carpeta, o recupera sus carpetas.',
  scanningFolder: 'Buscando repositorios en {folder}…',
  leaving: { label: 'Salen de Talvoru' },
  deleteDialog: {
    title: '¿Eliminar {name}?',
    bodyKept:
      'El proyecto desaparece. Sus repositorios pertenecen a otros proyectos y siguen en Talvoru; no se toca ninguna carpeta.',
    bodyLeaving:
      'El proyecto desaparece, y este repositorio sale de Talvoru con él: ningún otro proyecto lo contiene. Su carpeta queda como está, y abrirlo de nuevo lo trae de vuelta. | El proyecto desaparece, y estos {n} repositorios salen de Talvoru con él: ningún otro proyecto los contiene. Sus carpetas quedan como están, y abrir uno de nuevo lo trae de vuelta.',
    confirm: 'Eliminar proyecto',
  },
};
