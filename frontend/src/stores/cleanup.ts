// The branch clean-up: the candidates the back end lists for the open
// repository, which of them are ticked, and one deletion call for the chosen
// ones with their worktrees. Ticks the user changed survive a re-listing
// while the dialog stays open; a listing that was superseded is dropped.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { cancelOperation, cleanupCandidates, deleteBranches, makeOperationId, toAppError, type AppError } from '../client';
import type { CleanupCandidate, DeleteOutcome } from '../schemas';
import { samePath, shellQuote } from '../helpers';
import { armRowMotion } from './rowMotion';
import { useRemotesStore } from './remotes';
import { useRepoIndexStore } from './repoIndex';
import { useRepoStore } from './repo';
import { runOperation, toastFailureAs } from './runOperation';
import { useToastsStore } from './toasts';

export interface CleanupRow extends CleanupCandidate {
  locked: boolean;
  committedAt: number | null;
  /** The branch holds changes that are not in the main branch, or that could not be checked. */
  warn: boolean;
}

/** Ticked by default: what is certainly in the main branch already. */
const safeReasons = new Set<string>(['merged', 'gone-applied']);

export interface KeptGroup {
  reason: string;
  n: number;
  names: string;
  output: string;
}

/** The kept branches grouped by reason, groups in the order of their first members. */
export function keptGroups(outcomes: readonly DeleteOutcome[]): KeptGroup[] {
  const groups = new Map<string, DeleteOutcome[]>();
  for (const outcome of outcomes.filter((entry) => !entry.deleted)) {
    const reason = outcome.reason ?? 'failed';
    groups.set(reason, [...(groups.get(reason) ?? []), outcome]);
  }
  return [...groups].map(([reason, members]) => {
    const shown = members
      .slice(0, 3)
      .map((entry) => entry.name)
      .join(', ');
    const more = members.length - 3;
    const output =
      members.length === 1
        ? (members[0]!.message ?? '')
        : members
            .filter((entry) => entry.message !== null)
            .map((entry) => `${entry.name}: ${entry.message}`)
            .join('\n');
    return { reason, n: members.length, names: more > 0 ? `${shown} +${more}` : shown, output };
  });
}

/** The commands that bring the deleted branches back at their listed tips. */
export function restoreCommands(outcomes: readonly DeleteOutcome[], rows: readonly CleanupRow[]): string {
  return outcomes
    .filter((outcome) => outcome.deleted)
    .map((outcome) => `git branch ${shellQuote(outcome.name)} ${rows.find((row) => row.name === outcome.name)?.tip ?? ''}`.trimEnd())
    .join('\n');
}

export const useCleanupStore = defineStore('cleanup', () => {
  const repo = useRepoStore();
  const toasts = useToastsStore();

  const isOpen = ref(false);
  const loading = ref(false);
  const error = shallowRef<AppError | null>(null);
  const main = ref<string | null>(null);
  const rows = shallowRef<readonly CleanupRow[]>([]);
  const ticked = shallowRef<ReadonlySet<string>>(new Set());
  const fetching = ref(false);
  const deleting = ref(false);

  const remembered = new Map<string, boolean>();
  let listingOpId: string | null = null;
  let generation = 0;

  const chosen = computed(() => rows.value.filter((row) => ticked.value.has(row.name) && !row.locked));
  const chosenWorktrees = computed(() => chosen.value.filter((row) => row.worktree !== null).length);

  function dropListing(): void {
    if (listingOpId !== null) void cancelOperation(listingOpId).catch(() => undefined);
    listingOpId = null;
  }

  function toRow(candidate: CleanupCandidate): CleanupRow {
    const worktree = candidate.worktree;
    const listed = worktree === null ? undefined : repo.worktrees.find((entry) => samePath(entry.path, worktree));
    const ref = repo.refs.find((entry) => entry.kind === 'local-branch' && entry.name === candidate.name);
    return {
      ...candidate,
      locked: listed?.locked ?? false,
      committedAt: ref?.committedAt ?? null,
      warn: candidate.reason === 'gone' || candidate.reason === 'gone-unchecked',
    };
  }

  function tickedAtStart(list: readonly CleanupRow[]): Set<string> {
    return new Set(list.filter((row) => !row.locked && (remembered.get(row.name) ?? safeReasons.has(row.reason))).map((row) => row.name));
  }

  async function list(): Promise<void> {
    const root = repo.root;
    if (root === null || repo.state.kind !== 'ready') return;
    dropListing();
    generation += 1;
    const mine = generation;
    const opId = makeOperationId('cleanup');
    listingOpId = opId;
    loading.value = true;
    error.value = null;
    try {
      const [listing] = await Promise.all([cleanupCandidates(root, opId), repo.loadWorktrees()]);
      if (mine !== generation) return;
      main.value = listing.main;
      rows.value = listing.candidates.map(toRow);
      ticked.value = tickedAtStart(rows.value);
    } catch (reason) {
      if (mine !== generation) return;
      error.value = toAppError(reason);
      main.value = null;
      rows.value = [];
      ticked.value = new Set();
    } finally {
      if (mine === generation) {
        loading.value = false;
        listingOpId = null;
      }
    }
  }

  function clearListing(): void {
    main.value = null;
    rows.value = [];
    ticked.value = new Set();
    error.value = null;
    remembered.clear();
  }

  function open(): void {
    if (deleting.value) {
      toasts.push({ kind: 'info', key: 'cleanup.busy' });
      return;
    }
    clearListing();
    isOpen.value = true;
    void list();
  }

  function close(): void {
    isOpen.value = false;
    generation += 1;
    loading.value = false;
    dropListing();
  }

  function toggle(name: string): void {
    const row = rows.value.find((entry) => entry.name === name);
    if (!row || row.locked) return;
    const next = new Set(ticked.value);
    const on = !next.has(name);
    if (on) next.add(name);
    else next.delete(name);
    ticked.value = next;
    remembered.set(name, on);
  }

  /** Fetches every remote with prune, then lists again when the dialog is still open. */
  async function fetchAndPrune(): Promise<void> {
    const root = repo.root;
    if (root === null || fetching.value) return;
    fetching.value = true;
    try {
      // Every remote, through the remotes store: the status bar shows it and it reports its own toasts.
      await useRemotesStore().fetch(null, true);
    } finally {
      fetching.value = false;
    }
    if (isOpen.value && repo.root === root) await list();
  }

  function report(root: string, outcomes: readonly DeleteOutcome[], sent: readonly CleanupRow[]): void {
    const deleted = outcomes.filter((outcome) => outcome.deleted);
    const removedWorktrees = outcomes
      .filter((outcome) => outcome.worktreeRemoved)
      .map((outcome) => sent.find((row) => row.name === outcome.name)?.worktree ?? null)
      .filter((path): path is string => path !== null);
    if (repo.root === root) {
      if (deleted.length > 0) {
        armRowMotion('branches');
        for (const outcome of deleted) repo.patchRefs({ kind: 'delete', fullName: `refs/heads/${outcome.name}` });
      }
      if (removedWorktrees.length > 0) {
        armRowMotion('worktrees');
        repo.patchWorktrees((list) => list.filter((entry) => !removedWorktrees.some((path) => samePath(path, entry.path))));
      }
      void repo.refreshRefs();
      void repo.loadWorktrees();
    }
    const repoIndex = useRepoIndexStore();
    for (const path of removedWorktrees) void repoIndex.refresh(path, false);

    const n = deleted.length;
    const m = removedWorktrees.length;
    if (n > 0) {
      const key = m === 0 ? 'cleanup.deleted' : m === 1 ? 'cleanup.deletedWithWorktree' : 'cleanup.deletedWithWorktrees';
      toasts.push({
        kind: 'success',
        key,
        params: { n, m },
        sticky: true,
        actionKey: 'cleanup.showCommands',
        output: restoreCommands(outcomes, sent),
      });
    } else if (m > 0) {
      toasts.push({ kind: 'success', key: 'cleanup.removedWorktrees', params: { n: m }, sticky: true });
    }
    for (const group of keptGroups(outcomes)) {
      toasts.push({
        kind: 'info',
        key: `cleanup.kept.${group.reason}`,
        params: { n: group.n, names: group.names },
        ...(group.output !== '' && { output: group.output }),
      });
    }
  }

  /** Deletes the chosen branches; answers whether the deletion call succeeded. */
  async function confirm(): Promise<boolean> {
    const root = repo.root;
    const sent = chosen.value;
    if (root === null || sent.length === 0 || deleting.value) return false;
    close();
    const failed = (failure: AppError) => {
      toastFailureAs(failure, { key: 'cleanup.failed', params: { message: failure.message } });
      if (repo.root === root) {
        void repo.refreshRefs();
        void repo.loadWorktrees();
      }
      return false;
    };
    const running = (on: boolean) => {
      deleting.value = on;
    };
    return runOperation(
      { prefix: 'delete-branches', label: 'cleaningUp', options: { cancellable: true }, running, failed },
      async (opId) => {
        const outcomes = await deleteBranches(
          root,
          sent.map((row) => ({ name: row.name, tip: row.tip, worktree: row.worktree })),
          opId,
        );
        report(root, outcomes, sent);
        return true;
      },
    );
  }

  // A dialog of another repository has nothing to show.
  watch(
    () => repo.root,
    () => {
      if (isOpen.value) close();
      clearListing();
    },
  );

  return {
    isOpen,
    loading,
    error,
    main,
    rows,
    ticked,
    chosen,
    chosenWorktrees,
    fetching,
    deleting,
    open,
    close,
    list,
    toggle,
    fetchAndPrune,
    confirm,
  };
});

export type CleanupStore = ReturnType<typeof useCleanupStore>;
