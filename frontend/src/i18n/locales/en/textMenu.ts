export const textMenu = {
  label: 'Text',
  copy: 'Copy',
};
