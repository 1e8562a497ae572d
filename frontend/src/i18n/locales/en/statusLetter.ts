export const statusLetter = {
  added: 'A',
  modified: 'M',
  deleted: 'D',
  renamed: 'R',
  title: {
    added: 'Added',
    modified: 'Modified',
    deleted: 'Deleted',
    renamed: 'Renamed',
    untracked: 'Untracked',
    unmerged: 'Conflicted',
  },
  untracked: '?',
  unmerged: 'U',
};
