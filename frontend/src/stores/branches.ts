// Store `branches`: every change to branches, tags and history that the user
// starts: switch, create, rename, delete, merge, rebase, reset, cherry-pick,
// revert, tags, upstreams, and undo and redo of the last commit. One change
// runs at a time; known refusals of git become dialogs; outcomes that stop on
// conflicts go to the sequencer.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import {
  branchCreate,
  branchDelete,
  branchRename,
  cherryPick as cherryPickCall,
  merge as mergeCall,
  moveHead,
  rebase as rebaseCall,
  reset as resetCall,
  revert as revertCall,
  setUpstream as setUpstreamCall,
  stashPush,
  switchTo,
  tagCreate,
  tagDelete,
  type AppError,
} from '../client';
import { baseName, samePath, shellQuote, shortHash } from '../helpers';
import type * as v from 'valibot';
import type { CommitContext as CommitContextRecord, OperationOutcome, Ref } from '../schemas';
import { joinMessage, stripCommentLines } from './changes/message';
import { useChangesStore } from './changes';
import { useRemotesStore } from './remotes';
import { useGraphStore } from './graph';
import { useRepoStore } from './repo';
import { failureOutput, runOperation } from './runOperation';
import { useSequencerStore } from './sequencer';
import { useShellStore } from './shell';
import { useToastsStore } from './toasts';

type CommitContext = v.InferOutput<typeof CommitContextRecord>;

export type SwitchTarget = { kind: 'branch'; name: string } | { kind: 'detached'; rev: string };
export type MergeMode = 'default' | 'ff-only' | 'no-ff';
export type ResetMode = 'soft' | 'mixed' | 'hard';
export interface RemoteBranch {
  remote: string;
  branch: string;
}
export interface Tracking {
  fullName: string;
  remote: RemoteBranch;
}

export type BranchPrompt =
  | { kind: 'create'; start: string; startLabel: string }
  | { kind: 'rename'; name: string }
  | { kind: 'delete'; name: string; force: boolean; output: string; remote: { remote: string; name: string; tip: string } | null; alsoRemote: boolean }
  | { kind: 'deleteTag'; name: string }
  | { kind: 'upstream'; branch: string; current: string | null }
  | { kind: 'tag'; rev: string; label: string }
  | { kind: 'reset'; rev: string; label: string; branch: string }
  | { kind: 'undoCommit'; hash: string; label: string; remote: string }
  | { kind: 'heldElsewhere'; branch: string; path: string }
  | { kind: 'dirtySwitch'; target: SwitchTarget; output: string; tracking?: Tracking };

export interface UndoRecord {
  root: string;
  branch: string | null;
  hash: string;
  parent: string;
  restored: string | null;
}

export type UndoRefusal =
  | 'unborn'
  | 'root'
  | 'merge'
  | 'merging'
  | 'rebasing'
  | 'cherry-picking'
  | 'reverting'
  | 'bisect'
  | 'am'
  | 'sequence'
  | 'conflicts'
  | 'moving'
  | 'unknown';

export type UndoPlan =
  | { kind: 'refused'; reason: UndoRefusal }
  | { kind: 'plan'; hash: string; parent: string; pushed: boolean; remote: string | null };

const fullHash = /^(?:[0-9a-f]{40}|[0-9a-f]{64})$/i;

/** The name a switch target shows under. */
export function switchTargetLabel(target: SwitchTarget): string {
  if (target.kind === 'branch') return target.name;
  if (fullHash.test(target.rev)) return shortHash(target.rev);
  return target.rev.replace(/^refs\/(?:heads|tags|remotes)\//, '');
}

const operationReasons: Record<string, UndoRefusal> = {
  merge: 'merging',
  rebase: 'rebasing',
  'cherry-pick': 'cherry-picking',
  revert: 'reverting',
};

/** Why HEAD is held by an operation, or null when nothing holds it. */
export function heldReason(context: CommitContext, hasConflicts: boolean): UndoRefusal | null {
  if (context.operation !== 'none') return operationReasons[context.operation]!;
  if (context.otherOperation) return context.otherOperation;
  return hasConflicts ? 'conflicts' : null;
}

/** The remote of an upstream: the longest known remote that prefixes it, else the part before the first "/". */
export function upstreamRemote(upstream: string, remotes: readonly string[] | null): string | null {
  if (remotes === null) {
    const cut = upstream.indexOf('/');
    return cut > 0 ? upstream.slice(0, cut) : null;
  }
  let best: string | null = null;
  for (const name of remotes) if (upstream.startsWith(`${name}/`) && (best === null || name.length > best.length)) best = name;
  return best;
}

/** Decides whether the last commit may be undone and what that moves. */
export function planUndo(input: {
  context: CommitContext | null;
  headTarget: string | null;
  hasConflicts: boolean;
  branch: Pick<Ref, 'upstream' | 'ahead'> | null;
  remotes: readonly string[] | null;
}): UndoPlan {
  const { context } = input;
  if (!context) return { kind: 'refused', reason: 'unknown' };
  if (context.unborn || context.head === null) return { kind: 'refused', reason: 'unborn' };
  const held = heldReason(context, input.hasConflicts);
  if (held) return { kind: 'refused', reason: held };
  if (context.headParents.length === 0) return { kind: 'refused', reason: 'root' };
  if (context.headParents.length > 1) return { kind: 'refused', reason: 'merge' };
  if (input.headTarget !== context.head) return { kind: 'refused', reason: 'moving' };
  const upstream = input.branch?.upstream ?? null;
  const remote = upstream !== null && input.branch?.ahead === 0 ? upstreamRemote(upstream, input.remotes) : null;
  return { kind: 'plan', hash: context.head, parent: context.headParents[0]!, pushed: remote !== null, remote };
}

const dirtyWords = /would be overwritten|local changes|uncommitted changes/i;
const heldLine = /(?:is already used by worktree at|is already checked out at) '([^']+)'\s*$/;

/** The worktree path that git names as holding a branch, or null. */
export function heldPathOf(error: Pick<AppError, 'message' | 'detail'>): string | null {
  for (const line of `${error.message}\n${error.detail ?? ''}`.split('\n')) {
    const found = heldLine.exec(line);
    if (found) return found[1]!;
  }
  return null;
}

export const useBranchesStore = defineStore('branches', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const toasts = useToastsStore();
  const sequencer = useSequencerStore();
  const changes = useChangesStore();
  const shell = useShellStore();

  const prompt = shallowRef<BranchPrompt | null>(null);
  const busy = ref<string | null>(null);
  const undone = shallowRef<UndoRecord | null>(null);
  const planningUndo = ref(false);
  let undoToast: number | null = null;

  const headTarget = () => repo.refs.find((entry) => entry.kind === 'head')?.target ?? null;
  const branchFullName = () => repo.currentBranch?.fullName ?? null;
  const branchLabel = () => repo.currentBranch?.name ?? 'HEAD';

  const canRedo = computed(() => {
    const record = undone.value;
    const root = repo.root;
    return record !== null && root !== null && samePath(record.root, root) && branchFullName() === record.branch && headTarget() === record.parent;
  });

  function ask(next: BranchPrompt): void {
    prompt.value = next;
  }
  function dismiss(): void {
    prompt.value = null;
  }

  /**
   * Runs one change under `label`. A refusal goes to `refused` first; one it
   * does not take becomes the error toast. Answers the result, or undefined.
   */
  async function runChange<T>(
    label: string,
    work: (root: string, opId: string) => Promise<T>,
    refused?: (error: AppError) => boolean,
    stopsOnConflicts = false,
  ): Promise<T | undefined> {
    const root = repo.root;
    if (root === null) return undefined;
    if (busy.value !== null) {
      toasts.push({ kind: 'info', key: 'branches.busy' });
      return undefined;
    }
    return runOperation(
      {
        prefix: 'branches',
        label,
        running: (on) => (busy.value = on ? label : null),
        failed: (error) => {
          if (!refused?.(error)) toasts.push({ kind: 'error', key: 'branches.failed', params: { message: error.message }, output: failureOutput(error) });
          if (stopsOnConflicts) {
            void sequencer.load();
            void repo.refreshRefs();
          }
          return undefined;
        },
      },
      (opId) => work(root, opId),
    );
  }

  async function afterOutcome(outcome: OperationOutcome, success: { key: string; params: Record<string, unknown> }): Promise<void> {
    if (outcome.kind === 'conflicts') {
      void repo.refreshRefs();
      await sequencer.absorb(outcome);
      shell.setLayoutMode('changes');
      return;
    }
    void sequencer.load();
    graph.reloadWalk(outcome.hash);
    if (outcome.kind === 'up-to-date') toasts.push({ kind: 'info', key: 'branches.upToDate' });
    else toasts.push({ kind: 'success', ...success });
  }

  function dirtySwitchHandler(target: SwitchTarget, tracking?: Tracking) {
    return (error: AppError): boolean => {
      const text = `${error.message}\n${error.detail ?? ''}`;
      if (!dirtyWords.test(text)) return false;
      prompt.value = { kind: 'dirtySwitch', target, output: failureOutput(error), ...(tracking && { tracking }) };
      return true;
    };
  }

  async function checkout(target: SwitchTarget): Promise<boolean> {
    if (target.kind === 'branch') {
      const local = repo.refs.find((entry) => entry.kind === 'local-branch' && entry.name === target.name);
      const root = repo.root;
      if (local && !local.isCurrent && local.worktree !== null && root !== null && !samePath(local.worktree, root)) {
        prompt.value = { kind: 'heldElsewhere', branch: target.name, path: local.worktree };
        return false;
      }
    }
    const dirty = dirtySwitchHandler(target);
    const done = await runChange(
      'switching',
      (root, opId) => switchTo(root, target, opId).then(() => true),
      (error) => {
        const held = target.kind === 'branch' ? heldPathOf(error) : null;
        if (held !== null && target.kind === 'branch') {
          prompt.value = { kind: 'heldElsewhere', branch: target.name, path: held };
          return true;
        }
        return dirty(error);
      },
    );
    if (!done) return false;
    graph.reloadWalk();
    toasts.push({ kind: 'success', key: target.kind === 'branch' ? 'branches.switched' : 'branches.detached', params: { name: switchTargetLabel(target) } });
    return true;
  }

  async function checkoutRemote(fullName: string, remote: RemoteBranch): Promise<boolean> {
    const local = repo.refs.find((entry) => entry.kind === 'local-branch' && entry.name === remote.branch);
    if (local) return local.isCurrent ? false : checkout({ kind: 'branch', name: local.name });
    prompt.value = null;
    const target: SwitchTarget = { kind: 'branch', name: remote.branch };
    const done = await runChange(
      'creatingBranch',
      (root, opId) => branchCreate(root, remote.branch, fullName, true, true, opId).then(() => true),
      dirtySwitchHandler(target, { fullName, remote }),
    );
    if (!done) return false;
    graph.reloadWalk(undefined, { arm: 'branches' });
    toasts.push({ kind: 'success', key: 'branches.switched', params: { name: remote.branch } });
    return true;
  }

  async function stashAndSwitch(target: SwitchTarget, tracking?: Tracking): Promise<boolean> {
    prompt.value = null;
    const stashed = await runChange('stashing', (root, opId) =>
      stashPush(root, { message: null, includeUntracked: true, paths: [] }, opId).then(() => true),
    );
    if (!stashed) return false;
    return tracking ? checkoutRemote(tracking.fullName, tracking.remote) : checkout(target);
  }

  async function create(name: string, start: string, checkoutNew: boolean): Promise<boolean> {
    prompt.value = null;
    const done = await runChange('creatingBranch', (root, opId) => branchCreate(root, name, start, checkoutNew, false, opId).then(() => true));
    if (!done) return false;
    if (checkoutNew) graph.reloadWalk(undefined, { arm: 'branches' });
    else void repo.refreshRefs({ arm: 'branches' });
    toasts.push({ kind: 'success', key: 'branches.created', params: { name } });
    return true;
  }

  async function rename(from: string, to: string): Promise<boolean> {
    prompt.value = null;
    const done = await runChange('renamingBranch', (root, opId) => branchRename(root, from, to, opId).then(() => true));
    if (!done) return false;
    repo.patchRefs({ kind: 'rename', fullName: `refs/heads/${from}`, name: to, newFullName: `refs/heads/${to}` });
    void repo.refreshRefs({ arm: 'branches' });
    return true;
  }

  async function remove(name: string, force: boolean, remote: { remote: string; name: string; tip: string } | null = null, alsoRemote = false): Promise<boolean> {
    prompt.value = null;
    const done = await runChange(
      'deletingBranch',
      (root, opId) => branchDelete(root, name, force, opId).then(() => true),
      (error) => {
        if (force || !/not fully merged/i.test(`${error.message}\n${error.detail ?? ''}`)) return false;
        prompt.value = { kind: 'delete', name, force: true, output: failureOutput(error), remote, alsoRemote };
        return true;
      },
    );
    if (!done) return false;
    repo.patchRefs({ kind: 'delete', fullName: `refs/heads/${name}` });
    void repo.refreshRefs({ arm: 'branches' });
    toasts.push({ kind: 'success', key: 'branches.deleted', params: { name } });
    // The remote side goes only after the local delete went through.
    if (alsoRemote && remote) await useRemotesStore().deleteOnRemoteWhenFree({ remote: remote.remote, branch: remote.name, tip: remote.tip });
    return true;
  }

  const into = () => branchLabel();

  async function merge(rev: string, mode: MergeMode = 'default'): Promise<OperationOutcome | null> {
    const outcome = await runChange('merging', (root, opId) => mergeCall(root, rev, mode, opId), undefined, true);
    if (!outcome) return null;
    await afterOutcome(outcome, { key: 'branches.merged', params: { rev, into: into() } });
    return outcome;
  }

  async function rebase(onto: string): Promise<OperationOutcome | null> {
    const branch = into();
    const outcome = await runChange('rebasing', (root, opId) => rebaseCall(root, onto, opId), undefined, true);
    if (!outcome) return null;
    await afterOutcome(outcome, { key: 'branches.rebased', params: { branch, onto } });
    return outcome;
  }

  async function cherryPick(hashes: string[]): Promise<OperationOutcome | null> {
    const outcome = await runChange('cherryPicking', (root, opId) => cherryPickCall(root, hashes, opId), undefined, true);
    if (!outcome) return null;
    await afterOutcome(outcome, { key: 'branches.cherryPicked', params: { n: hashes.length } });
    return outcome;
  }

  async function revert(hashes: string[]): Promise<OperationOutcome | null> {
    const outcome = await runChange('reverting', (root, opId) => revertCall(root, hashes, opId), undefined, true);
    if (!outcome) return null;
    await afterOutcome(outcome, { key: 'branches.reverted', params: { n: hashes.length } });
    return outcome;
  }

  async function reset(rev: string, mode: ResetMode): Promise<boolean> {
    prompt.value = null;
    const done = await runChange('resetting', (root, opId) => resetCall(root, rev, mode, opId).then(() => true));
    if (!done) return false;
    graph.reloadWalk();
    toasts.push({ kind: 'success', key: 'branches.resetDone', params: { mode, rev: shortHash(rev) } });
    return true;
  }

  async function tag(name: string, rev: string, message: string | null): Promise<boolean> {
    prompt.value = null;
    const done = await runChange('tagging', (root, opId) => tagCreate(root, name, rev, message, opId).then(() => true));
    if (!done) return false;
    void repo.refreshRefs({ arm: 'branches' });
    toasts.push({ kind: 'success', key: 'branches.tagged', params: { name } });
    return true;
  }

  async function deleteTag(name: string, remote: string | null = null): Promise<boolean> {
    prompt.value = null;
    const tip = repo.refs.find((entry) => entry.kind === 'tag' && entry.name === name)?.target;
    const id = await runChange('deletingTag', (root, opId) => tagDelete(root, name, opId));
    if (id === undefined) return false;
    repo.patchRefs({ kind: 'delete', fullName: `refs/tags/${name}` });
    void repo.refreshRefs({ arm: 'branches' });
    if (id === null) toasts.push({ kind: 'success', key: 'branches.tagDeleted', params: { name }, sticky: true });
    else
      toasts.push({
        kind: 'success',
        key: 'branches.tagDeletedWas',
        params: { name, hash: shortHash(id) },
        output: `git tag ${shellQuote(name)} ${id}`,
        actionKey: 'branches.showCommand',
        sticky: true,
      });
    const restoreAt = id ?? tip;
    if (remote !== null) await useRemotesStore().deleteOnRemoteWhenFree({ remote, tag: name, ...(restoreAt && { tip: restoreAt }) });
    return true;
  }

  async function setUpstream(branch: string, upstream: string | null): Promise<boolean> {
    prompt.value = null;
    const done = await runChange('settingUpstream', (root, opId) => setUpstreamCall(root, branch, upstream, opId).then(() => true));
    if (done) void repo.refreshRefs();
    return done === true;
  }

  function refuseUndo(reason: UndoRefusal, failure: AppError | null = null): void {
    const params = { branch: branchLabel() };
    if (reason === 'unknown') {
      toasts.push({ kind: 'error', key: 'branches.undoRefused.unknown', params, ...(failure && { output: failureOutput(failure) }) });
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
      context = await readUndoState();
      if (repo.root === null || !samePath(repo.root, root)) return false;
      plan = planUndo({
        context,
        headTarget: headTarget(),
        hasConflicts: sequencer.conflicts.length > 0,
        branch: repo.currentBranch ?? null,
        remotes: null,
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

  return {
    prompt,
    busy,
    undone,
    planningUndo,
    canRedo,
    ask,
    dismiss,
    checkout,
    checkoutRemote,
    stashAndSwitch,
    create,
    rename,
    remove,
    merge,
    rebase,
    reset,
    cherryPick,
    revert,
    tag,
    deleteTag,
    setUpstream,
    undoLastCommit,
    redoUndone,
  };
});
