import type { MessageCatalogue } from '../../en';

export const aheadBehind: MessageCatalogue['aheadBehind'] = {
  label: '{ahead} adelante, {behind} atrás',
};
