import type { MessageCatalogue } from '../../en';

export const refBadge: MessageCatalogue['refBadge'] = {
  head: 'HEAD',
  worktree: 'Activa en {path}',
  withUpstream: '{kind}, con su rama remota en {remote}',
  more: '{n} más: {names}',
  kind: {
    local: 'Rama local',
    current: 'Rama actual',
    remote: 'Rama remota',
    tag: 'Etiqueta',
    head: 'HEAD separado',
    stash: 'Stash',
  },
};
