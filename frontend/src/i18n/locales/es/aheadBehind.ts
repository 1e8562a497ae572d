import type { MessageCatalogue } from '../../en';

export const aheadBehind: MessageCatalogue['aheadBehind'] = {
  label: '{ahead} por delante, {behind} por detrás',
};
