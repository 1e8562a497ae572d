// Opening the review on the graph's selected commit: the detail panel's Review
// button, its file list and the palette all go this one way.
import { useRepoStore } from '../../stores/repo';
import { useReviewStore } from '../../stores/review/store';
import { useShellStore } from '../../stores/shell';

/** Answers the action: the review of the selected commit, at `path` when its detail lists that file. */
export function useReviewSelectedCommit(): (path?: string) => void {
  const repo = useRepoStore();
  const review = useReviewStore();
  const shell = useShellStore();
  return (path) => {
    const commit = repo.selectedCommit;
    if (!commit) return;
    const files = repo.detail?.hash === commit.hash ? repo.detail.files : [];
    const file = path === undefined ? null : (files.find((entry) => entry.path === path) ?? null);
    review.open(commit.hash, file);
    shell.setLayoutMode('review');
  };
}
