export const diffStat = {
  added: '+{n}',
  removed: '\u2212{n}',
  label: '{added} lines added, {removed} lines removed',
};
