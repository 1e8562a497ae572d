export const dialog = {
  cancel: 'Cancel',
  confirm: 'Confirm',
};
