/** The change of a file, as the status letter shows it. */
export type FileStatus = 'added' | 'modified' | 'deleted' | 'renamed' | 'untracked' | 'unmerged';
