// The ahead and behind counts of a branch against its upstream.
export const aheadBehind = {
  label: '{ahead} ahead, {behind} behind',
};
