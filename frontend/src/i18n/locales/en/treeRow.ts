export const treeRow = {
  generated: 'Generated',
  reviewed: 'Reviewed',
  changedSinceReview: 'Changed since review',
  changed: 'Changed',
  expand: 'Expand',
  collapse: 'Collapse',
  binary: 'Binary',
  conflict: 'Conflict',
};
