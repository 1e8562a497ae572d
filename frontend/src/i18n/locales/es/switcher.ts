import type { MessageCatalogue } from '../../en';

export const switcher: MessageCatalogue['switcher'] = {
  label: 'Cambiar de proyecto',
  pinned: 'Fijados',
  recent: 'Recientes',
  goToProjects: 'Ir a los proyectos',
};
