import type { MessageCatalogue } from '../../en';

export const diffStat: MessageCatalogue['diffStat'] = {
  added: '+{n}',
  removed: '\u2212{n}',
  label: '{added} líneas añadidas, {removed} líneas eliminadas',
};
