// The review's palette commands and the diff-from picker's purpose. They exist
// while a repository is open, not only while the review is shown: choosing a
// target or flipping an option from another view opens the review with it.
import { onMounted, onUnmounted } from 'vue';
import { useReviewSelectedCommit } from '../../composables/frame/useReviewSelectedCommit';
import { useGraphStore } from '../../stores/graph';
import { useRepoStore } from '../../stores/repo';
import { useReviewStore, type ReviewFilterKey, type ReviewTarget } from '../../stores/review';
import { usePickerStore, type PickerChoice } from '../../stores/picker';
import { useShellStore } from '../../stores/shell';
import { shortcutCommand, usePaletteCommands, type PaletteCommand } from '../palette/commands';
import { useCopyNotes } from './useCopyNotes';

/** The review target a diff-from choice names: from the chosen revision to HEAD, or the typed range. */
export function diffFromTarget(choice: PickerChoice): ReviewTarget {
  if (choice.kind === 'range') return { kind: 'range', from: choice.from, to: choice.to, threeDot: choice.threeDot };
  const from = choice.kind === 'revision' ? choice.rev : (choice.branch ?? 'HEAD');
  return { kind: 'range', from, to: 'HEAD', threeDot: false };
}

export function useReviewPaletteCommands(): void {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const review = useReviewStore();
  const shell = useShellStore();
  const picker = usePickerStore();
  const copyNotes = useCopyNotes();
  const reviewSelectedCommit = useReviewSelectedCommit();

  const ready = () => repo.state.kind === 'ready';
  const reviewing = () => ready() && shell.layoutMode === 'review';
  const showTarget = (target: ReviewTarget | null) => {
    review.setTarget(target);
    shell.setLayoutMode('review');
  };
  const flipFilter = (key: ReviewFilterKey) => () => review.setFilter(key, !review.filters[key]);

  const commands: PaletteCommand[] = [
    { id: 'review-worktree', enabled: ready, run: () => showTarget({ kind: 'worktree' }) },
    { id: 'review-index', enabled: ready, run: () => showTarget({ kind: 'index' }) },
    { id: 'review-selected-commit', enabled: () => ready() && graph.selectedCommit !== null, run: () => reviewSelectedCommit() },
    { id: 'copy-review-notes', enabled: () => ready() && review.notes.size > 0, run: copyNotes },
    {
      id: 'toggle-layout',
      enabled: ready,
      run: () => review.setLayout(review.layout === 'unified' ? 'side-by-side' : 'unified'),
    },
    { id: 'toggle-wrap', enabled: ready, run: () => review.setWrap(!review.wrap) },
    { id: 'toggle-whitespace', enabled: ready, run: () => review.setIgnoreWhitespace(!review.ignoreWhitespace) },
    { id: 'toggle-whole-file', shortcutId: 'toggle-whole-file', enabled: ready, run: () => review.setWholeFile(!review.wholeFile) },
    ...['next-hunk', 'previous-hunk', 'next-symbol', 'previous-symbol', 'next-file', 'previous-file', 'mark-reviewed'].map((id) =>
      shortcutCommand(id, reviewing),
    ),
    {
      id: 'toggle-overview',
      enabled: reviewing,
      run: () => (shell.reviewRailCollapsed ? shell.showReviewRail() : shell.hideReviewRail()),
    },
    { id: 'toggle-hide-generated', enabled: ready, run: flipFilter('hideGenerated') },
    { id: 'toggle-hide-lockfiles', enabled: ready, run: flipFilter('hideLockfiles') },
    { id: 'toggle-hide-tests', enabled: ready, run: flipFilter('hideTests') },
  ];
  usePaletteCommands(commands);

  let stopPicker: (() => void) | null = null;
  onMounted(() => (stopPicker = picker.handle('diff-from', (choice) => showTarget(diffFromTarget(choice)))));
  onUnmounted(() => stopPicker?.());
}
