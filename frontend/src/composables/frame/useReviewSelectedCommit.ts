// Opening the review on the graph's selected commit: the detail panel's Review
// button, its file list and the palette all go this one way.
import { useGraphStore } from '../../stores/graph';
import { useReviewStore } from '../../stores/review/store';
import { useShellStore } from '../../stores/shell';

/** Answers the action: the review of the selected commit, at `path` when its detail lists that file. */
export function useReviewSelectedCommit(): (path?: string) => void {
  const graph = useGraphStore();
  const review = useReviewStore();
  const shell = useShellStore();
  return (path) => {
    const commit = graph.selectedCommit;
    if (!commit) return;
    const files = graph.detail?.hash === commit.hash ? graph.detail.files : [];
    const file = path === undefined ? null : (files.find((entry) => entry.path === path) ?? null);
    review.open(commit.hash, file);
    shell.setLayoutMode('review');
  };
}
