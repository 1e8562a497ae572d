export const lineMenu = {
  label: 'Line',
  openAtLine: 'Open in editor at line {line}',
};
