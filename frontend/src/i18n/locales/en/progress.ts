export const progress = {
  label: 'Progress',
};
