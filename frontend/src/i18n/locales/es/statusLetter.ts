import type { MessageCatalogue } from '../../en';

export const statusLetter: MessageCatalogue['statusLetter'] = {
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  title: {
    added: 'Añadido',
    modified: 'Modificado',
    deleted: 'Eliminado',
    renamed: 'Renombrado',
    untracked: 'Sin seguimiento',
    unmerged: 'En conflicto',
  },
  untracked: '?',
  unmerged: 'U',
};
