export const hunkRow = {
  markReviewed: 'Mark reviewed',
  reviewed: 'Reviewed',
};
