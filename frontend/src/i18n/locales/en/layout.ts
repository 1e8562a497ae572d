export const layout = {
  resizeSidebar: 'Resize the sidebar',
  resizeColumn: 'Resize the {name} column',
};
