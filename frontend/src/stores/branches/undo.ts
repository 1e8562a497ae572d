// Undo and redo of the last commit: the plan read from the commit context,
// the refs and the sequencer; the head moved back (asking first when the
// commit was pushed) with its message put back in the commit box; and redo
// while nothing moved since.
import { computed, ref, shallowRef, type ShallowRef } from 'vue';
import { moveHead, type AppError } from '../../client';
import { baseName, samePath, shortHash } from '../../helpers';
import { joinMessage, stripCommentLines } from '../changes/message';
import { useChangesStore } from '../changes';
import { useGraphStore } from '../graph';
import { useRemotesStore } from '../remotes';
import { useRepoStore } from '../repo';
import { useSequencerStore } from '../sequencer';
import { useToastsStore } from '../toasts';
import { toastFailureAs } from '../runOperation';
import { heldReason, planUndo, type BranchPrompt, type CommitContext, type UndoPlan, type UndoRecord, type UndoRefusal } from './plans';

export interface UndoContext {
  prompt: ShallowRef<BranchPrompt | null>;
  /** The branches store's one change at a time; a refusal `refused` takes is not reported. */
  runChange: <T>(
    label: string,
    work: (root: string, opId: string) => Promise<T>,
    refused?: (error: AppError) => boolean,
  ) => Promise<T | undefined>;
  headTarget: () => string | null;
  branchFullName: () => string | null;
  branchLabel: () => string;
}

export function createCommitUndo(options: UndoContext) {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const changes = useChangesStore();
  const sequencer = useSequencerStore();
  const toasts = useToastsStore();
  const { prompt, runChange, headTarget, branchFullName, branchLabel } = options;

  const undone = shallowRef<UndoRecord | null>(null);
  const planningUndo = ref(false);
  let undoToast: number | null = null;

  const canRedo = computed(() => {
    const record = undone.value;
    const root = repo.root;
    return (
      record !== null &&
      root !== null &&
      samePath(record.root, root) &&
      branchFullName() === record.branch &&
      headTarget() === record.parent
    );
  });

  function refuseUndo(reason: UndoRefusal, failure: AppError | null = null): void {
    const params = { branch: branchLabel() };
    if (reason === 'unknown') {
      toastFailureAs(failure, { key: 'branches.undoRefused.unknown', params });
    } else {
      toasts.push({ kind: 'info', key: `branches.undoRefused.${reason}`, params });
    }
  }

  /** Reads what undo and redo decide on: the commit context, the refs and the sequencer. */
  async function readUndoState(): Promise<CommitContext | null> {
    const [context] = await Promise.all([changes.loadContext(), repo.refreshRefs(), sequencer.load()]);
    return context;
  }

  /** The text of the commit box as one message. */
  const boxText = () => joinMessage(changes.draft);

  async function undoLastCommit(options: { expected?: string; confirmed?: string } = {}): Promise<boolean> {
    const root = repo.root;
    if (root === null) return false;
    if (options.confirmed !== undefined) {
      if (planningUndo.value) return false;
      planningUndo.value = true;
    }
    let plan: UndoPlan;
    let context: CommitContext | null;
    try {
      const remotes = useRemotesStore();
      [context] = await Promise.all([readUndoState(), remotes.loaded ? null : remotes.load()]);
      if (repo.root === null || !samePath(repo.root, root)) return false;
      plan = planUndo({
        context,
        headTarget: headTarget(),
        hasConflicts: sequencer.conflicts.length > 0,
        branch: repo.currentBranch ?? null,
        remotes: remotes.loaded ? remotes.remotes.map((remote) => remote.name) : null,
      });
    } finally {
      planningUndo.value = false;
    }
    if (plan.kind === 'refused') {
      if (options.confirmed !== undefined) prompt.value = null;
      refuseUndo(plan.reason, plan.reason === 'unknown' ? changes.actionError : null);
      return false;
    }
    const wanted = options.expected ?? options.confirmed;
    if (wanted !== undefined && wanted !== plan.hash) {
      prompt.value = null;
      toasts.push({ kind: 'info', key: 'branches.undoMoved' });
      return false;
    }
    if (plan.pushed && plan.remote !== null && options.confirmed === undefined) {
      prompt.value = { kind: 'undoCommit', hash: plan.hash, label: shortHash(plan.hash), remote: plan.remote };
      return false;
    }
    prompt.value = null;
    const branch = branchFullName();
    const moved = await runChange(
      'undoingCommit',
      (at, opId) => moveHead(at, plan.hash, plan.parent, branch, opId).then(() => true),
      (error) => {
        if (error.code !== 'refs.head_moved') return false;
        toasts.push({ kind: 'info', key: 'branches.undoMoved' });
        return true;
      },
    );
    if (!moved) return false;

    if (changes.draft.amend) changes.setDraft({ amend: false });
    const now = boxText();
    const template = stripCommentLines(context?.template ?? '');
    const previous = undone.value?.restored ?? null;
    const boxFree = now === '' || now === template || (previous !== null && now === previous);
    const message = context?.headMessage?.trim() ?? '';
    let restored: string | null = null;
    if (boxFree && message !== '') {
      changes.setMessage(message);
      restored = boxText();
    }
    const record: UndoRecord = { root, branch, hash: plan.hash, parent: plan.parent, restored };
    undone.value = record;
    graph.reloadWalk(plan.parent);
    void changes.loadContext();
    if (undoToast !== null) toasts.dismiss(undoToast);
    undoToast = toasts.push({
      kind: 'success',
      key: restored !== null ? 'branches.undone' : 'branches.undoneKeptDraft',
      params: { hash: shortHash(plan.hash) },
      actionKey: 'branches.redo',
      onAction: () => void redoUndone(record),
    });
    return true;
  }

  async function redoUndone(record: UndoRecord | null = undone.value): Promise<boolean> {
    if (record === null || record !== undone.value) {
      toasts.push({ kind: 'info', key: 'branches.redoStale' });
      return false;
    }
    const root = repo.root;
    if (root === null || !samePath(root, record.root)) {
      toasts.push({ kind: 'info', key: 'branches.notOpen', params: { name: baseName(record.root) } });
      return false;
    }
    const context = await readUndoState();
    if (repo.root === null || !samePath(repo.root, root) || undone.value !== record) return false;
    if (!context) {
      refuseUndo('unknown', changes.actionError);
      return false;
    }
    const held = heldReason(context, sequencer.conflicts.length > 0);
    if (held) {
      refuseUndo(held);
      return false;
    }
    if (branchFullName() !== record.branch || context.head !== record.parent) {
      toasts.push({ kind: 'info', key: 'branches.redoStale' });
      return false;
    }
    const moved = await runChange(
      'redoingCommit',
      (at, opId) => moveHead(at, record.parent, record.hash, record.branch, opId).then(() => true),
      (error) => {
        if (error.code !== 'refs.head_moved') return false;
        undone.value = null;
        toasts.push({ kind: 'info', key: 'branches.redoStale' });
        return true;
      },
    );
    if (!moved) return false;
    undone.value = null;
    if (undoToast !== null) toasts.dismiss(undoToast);
    undoToast = null;
    if (record.restored !== null && boxText() === record.restored) changes.setMessage('');
    graph.reloadWalk(record.hash);
    void changes.loadContext();
    toasts.push({ kind: 'success', key: 'branches.redone', params: { hash: shortHash(record.hash) } });
    return true;
  }

  return { undone, planningUndo, canRedo, undoLastCommit, redoUndone };
}
