import type { MessageCatalogue } from '../../en';

export const settings: MessageCatalogue['settings'] = {
  about: {
    versionLine: 'Talvoru {version}',
    versionUnavailable: 'Versión no disponible',
  },
};
