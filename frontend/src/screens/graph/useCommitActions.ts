// What the commit menu and the hover card do with a commit.
import { useI18n } from 'vue-i18n';
import { useExternalOpen } from '../../composables/external/useExternalOpen';
import { shortHash } from '../../helpers';
import type { CommitRow } from '../../schemas';
import { useBranchesStore } from '../../stores/branches';
import { usePickerStore } from '../../stores/picker';
import { useReviewStore } from '../../stores/review/store';
import { useToastsStore } from '../../stores/toasts';
import { useTabsStore } from '../../stores/tabs';
import { useClipboard } from '../../composables/frame/useClipboard';

export function useCommitActions() {
  const { t } = useI18n();
  const toasts = useToastsStore();
  const review = useReviewStore();
  const tabs = useTabsStore();
  const branches = useBranchesStore();
  const picker = usePickerStore();
  const external = useExternalOpen();

  const { copyText: copy } = useClipboard();

  async function copyHash(commit: CommitRow): Promise<void> {
    if (await copy(commit.hash)) toasts.push({ kind: 'success', message: t('graph.hashCopied', { hash: shortHash(commit.hash) }) });
  }

  async function copyMessage(commit: CommitRow): Promise<void> {
    const text = commit.body.trim() === '' ? commit.subject : `${commit.subject}\n\n${commit.body}`;
    if (await copy(text)) toasts.push({ kind: 'success', message: t('graph.messageCopied') });
  }

  const side = (hash: string) => ({ kind: 'revision' as const, rev: hash, label: shortHash(hash) });

  return {
    copyHash,
    copyMessage,
    diffFrom: (commit: CommitRow) => review.setDiffBase(commit.hash),
    rangeEnd: (commit: CommitRow) => review.setRangeEnd(commit.hash),
    /** Asks for the second side of a comparison whose first side is this commit. */
    compareWith: (commit: CommitRow) => picker.open({ kind: 'compare', side: 'b', other: side(commit.hash), inTab: false }),
    /** Opens the comparison of two commits in a tab of its own. */
    compare: (a: CommitRow, b: CommitRow) => tabs.openComparison(side(a.hash), side(b.hash)),
    createBranch: (commit: CommitRow) => branches.ask({ kind: 'create', start: commit.hash, startLabel: shortHash(commit.hash) }),
    tag: (commit: CommitRow) => branches.ask({ kind: 'tag', rev: commit.hash, label: shortHash(commit.hash) }),
    reset: (commit: CommitRow, branch: string | null) =>
      branches.ask({ kind: 'reset', rev: commit.hash, label: shortHash(commit.hash), branch: branch ?? 'HEAD' }),
    cherryPick: (commit: CommitRow) => branches.cherryPick([commit.hash]),
    revert: (commit: CommitRow) => branches.revert([commit.hash]),
    undoLastCommit: (commit: CommitRow) => branches.undoLastCommit({ expected: commit.hash }),
    openTerminal: () => external.openTerminal(),
    openEditor: () => external.openEditor(),
  };
}
