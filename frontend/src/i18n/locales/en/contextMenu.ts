export const contextMenu = {
  label: 'Context menu',
};
