import type { FileDiff } from '../../schemas';

/** The change of a file, as the status letter shows it. */
export type FileStatus = 'added' | 'modified' | 'deleted' | 'renamed' | 'untracked' | 'unmerged';

/** The status a file row shows for a change kind. */
export function changeKindGroup(status: FileDiff['status']): FileStatus {
  switch (status) {
    case 'added':
    case 'copied':
      return 'added';
    case 'deleted':
      return 'deleted';
    case 'renamed':
      return 'renamed';
    case 'unmerged':
      return 'unmerged';
    default:
      return 'modified';
  }
}
