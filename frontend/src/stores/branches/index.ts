// Store `branches`: every change to branches, tags and history that the user
// starts: switch, create, rename, delete, merge, rebase, reset, cherry-pick,
// revert, tags, upstreams, and undo and redo of the last commit (undo.ts). One change
// runs at a time; known refusals of git become dialogs. It starts the history
// operations (merge, rebase, cherry-pick, revert); one that stops on conflicts
// is an operation in progress, which the `sequencer` store continues.
import { defineStore } from 'pinia';
import { ref, shallowRef, watch } from 'vue';
import {
  branchCreate,
  branchDelete,
  branchRename,
  cherryPick as cherryPickCall,
  merge as mergeCall,
  rebase as rebaseCall,
  reset as resetCall,
  revert as revertCall,
  setUpstream as setUpstreamCall,
  stashPush,
  switchTo,
  tagCreate,
  tagDelete,
  type AppError,
} from '../../client';
import { samePath, shellQuote, shortHash } from '../../helpers';
import { appI18n } from '../../i18n';
import { armRowMotion } from '../rowMotion';
import type { OperationOutcome } from '../../schemas';
import { useRemotesStore } from '../remotes';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { failureOutput, runOperation, toastFailureAs } from '../runOperation';
import { useSequencerStore } from '../sequencer';
import { useShellStore } from '../shell';
import { useToastsStore } from '../toasts';
import {
  heldPathOf,
  switchTargetLabel,
  type BranchPrompt,
  type MergeMode,
  type RemoteBranch,
  type ResetMode,
  type SwitchTarget,
  type Tracking,
} from './plans';
import { createCommitUndo } from './undo';

export * from './plans';

const dirtyWords = /would be overwritten|local changes|uncommitted changes/i;

export const useBranchesStore = defineStore('branches', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const toasts = useToastsStore();
  const sequencer = useSequencerStore();
  const shell = useShellStore();

  const prompt = shallowRef<BranchPrompt | null>(null);
  const busy = ref<string | null>(null);

  const headTarget = () => repo.refs.find((entry) => entry.kind === 'head')?.target ?? null;
  const branchFullName = () => repo.currentBranch?.fullName ?? null;
  const branchLabel = () => repo.currentBranch?.name ?? 'HEAD';

  function ask(next: BranchPrompt): void {
    prompt.value = next;
  }
  function dismiss(): void {
    prompt.value = null;
  }
  // A question is about the repository it was asked in: another one opening drops it, as the
  // answer would run in the one open then.
  watch(
    () => repo.root,
    () => dismiss(),
  );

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
          if (!refused?.(error)) toastFailureAs(error, { key: 'branches.failed', params: { message: error.message } });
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
    toasts.push({
      kind: 'success',
      key: target.kind === 'branch' ? 'branches.switched' : 'branches.detached',
      params: { name: switchTargetLabel(target) },
    });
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
    const done = await runChange('creatingBranch', (root, opId) =>
      branchCreate(root, name, start, checkoutNew, false, opId).then(() => true),
    );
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
    // Armed before the patch: the patched list is the one whose rows move.
    armRowMotion('branches');
    repo.patchRefs({ kind: 'rename', fullName: `refs/heads/${from}`, name: to, newFullName: `refs/heads/${to}` });
    void repo.refreshRefs({ arm: 'branches' });
    return true;
  }

  async function remove(
    name: string,
    force: boolean,
    remote: { remote: string; name: string; tip: string } | null = null,
    alsoRemote = false,
  ): Promise<boolean> {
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
    armRowMotion('branches');
    repo.patchRefs({ kind: 'delete', fullName: `refs/heads/${name}` });
    void repo.refreshRefs({ arm: 'branches' });
    toasts.push({ kind: 'success', key: 'branches.deleted', params: { name } });
    // The remote side goes only after the local delete went through.
    if (alsoRemote && remote)
      await useRemotesStore().deleteOnRemoteWhenFree({ remote: remote.remote, branch: remote.name, tip: remote.tip });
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
    // The mode in the words of the dialog that chose it.
    const modeWord = appI18n.global.t(`branches.dialogs.${mode}`).toLowerCase();
    toasts.push({ kind: 'success', key: 'branches.resetDone', params: { mode: modeWord, rev: shortHash(rev) } });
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
    armRowMotion('branches');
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

  const undo = createCommitUndo({ prompt, runChange, headTarget, branchFullName, branchLabel });

  return {
    prompt,
    busy,
    undone: undo.undone,
    planningUndo: undo.planningUndo,
    canRedo: undo.canRedo,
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
    undoLastCommit: undo.undoLastCommit,
    redoUndone: undo.redoUndone,
  };
});
