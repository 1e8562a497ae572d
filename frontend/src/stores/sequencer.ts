// Store `sequencer`: the operation in progress (merge, rebase, cherry-pick,
// revert), its two sides and its conflicts; continuing, skipping or aborting
// it, and resolving a path by one side's version with an undo that brings
// the conflict back. The `branches` store starts the history operations;
// this store continues them.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import type * as v from 'valibot';
import {
  conflicts as readConflicts,
  errorMessageKey,
  markResolved as markResolvedCall,
  operationSides,
  operationState,
  restoreConflicts,
  sequencer as sequencerCall,
  takeSide as takeSideCall,
  toAppError,
  type AppError,
} from '../client';
import { onRepoChanged } from './repoChanges';
import { baseName, samePath, shortHash } from '../helpers';
import type { Conflict, OperationKind, OperationOutcome, OperationSides } from '../schemas';
import { useChangesStore } from './changes';
import { useGraphStore } from './graph';
import { useRepoStore } from './repo';
import { runOperation, toastFailureAs } from './runOperation';
import { useToastsStore } from './toasts';

export type Sides = v.InferOutput<typeof OperationSides>;
export type SideHolder = Sides['ours'];
export type ConflictEntry = v.InferOutput<typeof Conflict>;
export type ConflictKind = ConflictEntry['kind'];
export type Side = 'ours' | 'theirs';
export type SequencerAction = 'continue' | 'skip' | 'abort';

/** Whether the side kept for a conflict of this kind has a version of the file. */
export function sideKeepsFile(kind: ConflictKind, side: Side): boolean {
  switch (kind) {
    case 'both-modified':
    case 'both-added':
      return true;
    case 'both-deleted':
      return false;
    case 'deleted-by-us':
    case 'added-by-them':
      return side === 'theirs';
    case 'deleted-by-them':
    case 'added-by-us':
      return side === 'ours';
  }
}

/** The message parameters of a side holder: a ref's name, else a commit's short hash. */
export function sideParams(holder: SideHolder): { name: string; hash: string } {
  return holder.kind === 'ref' ? { name: holder.name, hash: '' } : { name: '', hash: shortHash(holder.hash) };
}

const actionLabels: Record<SequencerAction, string> = { continue: 'continuing', skip: 'skipping', abort: 'aborting' };
const tookKeys: Record<SideHolder['kind'], string> = {
  ref: 'sequencer.side.used.ref',
  commit: 'sequencer.side.used.commit',
  before: 'sequencer.side.used.before',
};

export const useSequencerStore = defineStore('sequencer', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const toasts = useToastsStore();

  const operation = ref<v.InferOutput<typeof OperationKind>>('none');
  const sides = shallowRef<Sides | null>(null);
  const conflicts = shallowRef<readonly ConflictEntry[]>([]);
  const loaded = ref(false);
  const busy = ref(false);
  const error = shallowRef<AppError | null>(null);
  const abortPrompt = ref(false);
  const takePrompt = shallowRef<{ path: string; side: Side } | null>(null);
  // A question is about the repository it was asked in: another one opening drops it.
  watch(
    () => repo.root,
    () => {
      abortPrompt.value = false;
      takePrompt.value = null;
    },
  );

  const inProgress = computed(() => operation.value !== 'none' || conflicts.value.length > 0);
  const conflictCount = computed(() => conflicts.value.length);
  const canContinue = computed(() => operation.value !== 'none' && conflicts.value.length === 0);
  const canSkip = computed(() => ['rebase', 'cherry-pick', 'revert'].includes(operation.value));

  let generation = 0;
  let sideToast: number | null = null;

  // Read once the graph's first rows are in (see the repo store's settledRoot).
  const readyRoot = () => repo.settledRoot;

  function clear(): void {
    generation += 1;
    operation.value = 'none';
    sides.value = null;
    conflicts.value = [];
    loaded.value = false;
  }

  async function load(): Promise<void> {
    const root = readyRoot();
    if (root === null) {
      clear();
      return;
    }
    const mine = ++generation;
    try {
      const [kind, held, list] = await Promise.all([operationState(root), operationSides(root).catch(() => null), readConflicts(root)]);
      if (mine !== generation) return;
      operation.value = kind;
      sides.value = held;
      conflicts.value = list;
      loaded.value = true;
      if (takePrompt.value && (!held || !list.some((entry) => entry.path === takePrompt.value!.path))) takePrompt.value = null;
    } catch (reason) {
      if (mine === generation) error.value = toAppError(reason);
    }
  }

  async function absorb(outcome: OperationOutcome): Promise<void> {
    if (outcome.kind === 'conflicts') {
      conflicts.value = outcome.conflicts;
      useChangesStore().reloadAfterStop();
    }
    await load();
  }

  function dismissSideToast(): void {
    if (sideToast !== null) toasts.dismiss(sideToast);
    sideToast = null;
  }

  /** Runs one labelled command while `busy`; answers its result, or null after a failure it reported. */
  function withBusy<T>(label: string, work: (opId: string) => Promise<T>, onFailure: (failure: AppError) => void): Promise<T | null> {
    const failed = (failure: AppError) => {
      onFailure(failure);
      return null;
    };
    return runOperation({ prefix: 'sequencer', label, running: (on) => (busy.value = on), failed }, work);
  }

  async function act(action: SequencerAction): Promise<OperationOutcome | null> {
    const root = readyRoot();
    if (root === null || busy.value) return null;
    error.value = null;
    dismissSideToast();
    const outcome = await withBusy(
      actionLabels[action],
      (opId) => sequencerCall(root, action, opId),
      (failure) => (error.value = failure),
    );
    if (outcome === null) {
      await load();
      void repo.refreshRefs();
      return null;
    }
    await absorb(outcome);
    if (outcome.warning !== undefined) toasts.push({ kind: 'info', key: 'sequencer.gitWarned', output: outcome.warning, sticky: true });
    if (outcome.kind === 'conflicts') void repo.refreshRefs();
    else graph.reloadWalk(outcome.hash);
    return outcome;
  }

  async function markResolved(paths: readonly string[]): Promise<boolean> {
    const root = readyRoot();
    if (root === null || paths.length === 0 || busy.value) return false;
    error.value = null;
    const done = await withBusy(
      'markingResolved',
      (opId) => markResolvedCall(root, [...paths], opId).then(() => true),
      (failure) => (error.value = failure),
    );
    await load();
    return done === true;
  }

  function askTakeSide(path: string, side: Side): void {
    if (busy.value || !sides.value || !conflicts.value.some((entry) => entry.path === path)) return;
    takePrompt.value = { path, side };
  }

  function dismissTakeSide(): void {
    takePrompt.value = null;
  }

  function sideFailure(failure: AppError, path: string, ownKey: string): void {
    const mapped = errorMessageKey(failure, path);
    const bare = mapped.key === 'errors.generic' || mapped.key === 'errors.gitFailed';
    toastFailureAs(failure, { key: bare ? ownKey : mapped.key, params: { path, message: failure.message } });
  }

  async function takeSide(): Promise<void> {
    const prompt = takePrompt.value;
    takePrompt.value = null;
    const root = readyRoot();
    const held = sides.value;
    if (!prompt || root === null || !held || busy.value) return;
    const holder = held[prompt.side];
    const taken = await withBusy(
      'takingSide',
      (opId) => takeSideCall(root, [prompt.path], prompt.side, opId).then(() => true),
      (failure) => sideFailure(failure, prompt.path, 'sequencer.side.takeFailed'),
    );
    if (taken) {
      dismissSideToast();
      sideToast = toasts.push({
        kind: 'success',
        key: tookKeys[holder.kind],
        params: { ...sideParams(holder), file: baseName(prompt.path) },
        actionKey: 'sequencer.side.undo',
        onAction: () => void restoreConflict(root, prompt.path),
      });
    }
    await load();
  }

  async function restoreConflict(root: string, path: string): Promise<boolean> {
    sideToast = null;
    if (busy.value) return false;
    const restored = await withBusy(
      'restoringConflict',
      (opId) => restoreConflicts(root, [path], opId).then(() => true),
      (failure) => sideFailure(failure, path, 'sequencer.side.undoFailed'),
    );
    const open = repo.root;
    if (open !== null && samePath(open, root)) await load();
    return restored === true;
  }

  onRepoChanged((payload) => {
    if (readyRoot() === null || busy.value) return;
    if (payload.kinds.includes('refs') || (payload.kinds.includes('index') && payload.conflictsChanged)) void load();
  });

  return {
    operation,
    sides,
    conflicts,
    loaded,
    busy,
    error,
    abortPrompt,
    takePrompt,
    inProgress,
    conflictCount,
    canContinue,
    canSkip,
    load,
    clear,
    absorb,
    act,
    markResolved,
    askTakeSide,
    dismissTakeSide,
    takeSide,
    restoreConflict,
    askAbort: () => (abortPrompt.value = true),
    dismissAbort: () => (abortPrompt.value = false),
    dismissError: () => (error.value = null),
  };
});
