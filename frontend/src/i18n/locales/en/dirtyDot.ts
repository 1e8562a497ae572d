// The dot of a repository with uncommitted changes.
export const dirtyDot = {
  label: 'Uncommitted changes',
};
