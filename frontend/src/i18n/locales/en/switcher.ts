export const switcher = {
  label: 'Switch project',
  pinned: 'Pinned',
  recent: 'Recent',
  goToProjects: 'Go to projects',
};
