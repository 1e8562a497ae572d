// The worktrees screen: the rows of the window's worktree list, the counts
// against the main worktree's branch, and the changes made to worktrees
// (add, remove with or without the branch, lock, unlock, prune). The list
// itself is the repo store's; this store reloads and patches it.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import {
  branchDelete,
  compare,
  makeOperationId,
  toAppError,
  worktreeAdd,
  worktreeLock,
  worktreePrune,
  worktreeRemove,
  worktreeUnlock,
  AppError,
} from '../../client';
import type { Arg } from '../../client/args';
import type { RepoChanged, Worktree } from '../../schemas';
import { baseName, samePath } from '../../helpers';
import { armRowMotion } from '../../model/rowMotion';
import { onRepoChanged } from '../repoChanges';
import { useOperationsStore } from '../operations';
import { useProjectsStore } from '../projects';
import { failureOutput, runOperation } from '../runOperation';
import { useRepoIndexStore } from '../repoIndex';
import { useGraphStore } from '../graph';
import { useRepoStore } from '../repo';
import { useSettingsStore } from '../settings';
import { useShellStore } from '../shell';
import { useTabsStore } from '../tabs';
import { useToastsStore } from '../toasts';
import { defaultWorktreePath, worktreeFolder as folderFor } from './paths';
import { worktreeRows, worktreesFingerprint, type Counts, type LockOverride, type WorktreeRowData } from './rows';

export type { WorktreeRowData } from './rows';
export { defaultWorktreePath, worktreeFolder } from './paths';

export type WorktreeAddRequest = Arg<'worktree_add', 'request'>;

export type AddPreset = { kind: 'existing'; branch: string } | { kind: 'new'; start: string; name: string; track: boolean };

export type WorktreePrompt =
  | { kind: 'remove'; path: string; force: boolean; branch?: string; deleteBranch?: boolean }
  | { kind: 'prune'; paths: string[] }
  | { kind: 'lock'; path: string };

const notFullyMerged = /not fully merged/i;

export const useWorktreesStore = defineStore('worktrees', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const operations = useOperationsStore();
  const toasts = useToastsStore();
  const settings = useSettingsStore();
  const shell = useShellStore();
  const repoIndex = useRepoIndexStore();

  const selectedPath = ref<string | null>(null);
  const loading = ref(false);
  const removing = shallowRef<readonly string[]>([]);
  const error = shallowRef<AppError | null>(null);
  const errorPath = ref<string | null>(null);
  const addOpen = ref(false);
  const addPreset = shallowRef<AddPreset | null>(null);
  const prompt = shallowRef<WorktreePrompt | null>(null);
  const counts = shallowRef<ReadonlyMap<string, Counts>>(new Map());
  const overrides = shallowRef<ReadonlyMap<string, LockOverride>>(new Map());

  let generation = 0;

  const ready = () => repo.state.kind === 'ready' && repo.root !== null;
  const visible = computed(() => shell.layoutMode === 'worktrees' && repo.state.kind === 'ready');

  const rows = computed<WorktreeRowData[]>(() =>
    worktreeRows({
      worktrees: repo.worktrees,
      refs: repo.refs,
      summaryOf: (path) => repoIndex.lookup(path),
      commits: graph.rowsAtHand,
      counts: counts.value,
      overrides: overrides.value,
    }),
  );
  const linked = computed(() => rows.value.filter((row) => !row.isMain));
  const prunable = computed(() => rows.value.filter((row) => row.prunable).map((row) => row.path));
  const selected = computed(() => rows.value.find((row) => selectedPath.value !== null && samePath(row.path, selectedPath.value)) ?? null);
  const mainBranch = computed(() => repo.worktrees.find((worktree) => worktree.isMain)?.branch ?? null);
  const errorIsMissingFolder = computed(
    () =>
      error.value !== null &&
      (error.value.code === 'worktree.missing_folder' ||
        (errorPath.value !== null && prunable.value.some((path) => samePath(path, errorPath.value!)))),
  );
  const worktreeFolder = computed(() => folderFor(repo.root, settings.values.worktreeFolder));

  function defaultPath(branch: string): string {
    return defaultWorktreePath(worktreeFolder.value, branch);
  }

  function setError(reason: unknown, path: string | null): void {
    error.value = toAppError(reason);
    errorPath.value = path;
  }

  function clearError(): void {
    error.value = null;
    errorPath.value = null;
  }

  /** Marks the linked worktrees' summaries current and counts each against the main branch. */
  async function countPass(mine: number): Promise<void> {
    const root = repo.root;
    const others = repo.worktrees.filter((worktree) => !worktree.isMain);
    if (root === null || others.length === 0) {
      if (mine === generation) counts.value = new Map();
      return;
    }
    const opId = makeOperationId('worktree-states');
    operations.start(opId, 'checkingWorktrees', others.length, { background: true });
    let done = 0;
    const dirtyReads = others.map((worktree) =>
      repoIndex.refresh(worktree.path, true).finally(() => {
        done += 1;
        operations.progress(opId, done);
        if (done === others.length) operations.finish(opId);
      }),
    );
    const main = mainBranch.value;
    const next = new Map<string, Counts>();
    const comparisons =
      main === null
        ? []
        : others.map(async (worktree) => {
            const side = worktree.branch ?? worktree.head;
            if (side === null) return;
            try {
              const result = await compare(root, main, side);
              next.set(worktree.path, { ahead: result.onlyInB, behind: result.onlyInA });
            } catch {
              // A failed comparison leaves that worktree without counts.
            }
          });
    await Promise.all([...dirtyReads, ...comparisons]);
    if (mine === generation && repo.root === root) counts.value = next;
  }

  async function load(): Promise<void> {
    if (!ready()) return;
    generation += 1;
    const mine = generation;
    loading.value = true;
    const opId = makeOperationId('worktrees');
    operations.start(opId, 'readingWorktrees', undefined, { background: true });
    try {
      await repo.loadWorktrees();
    } finally {
      if (mine === generation) loading.value = false;
      operations.finish(opId);
    }
    if (mine !== generation) return;
    await countPass(mine);
  }

  function select(path: string | null): void {
    selectedPath.value = path;
  }

  function show(): void {
    shell.setLayoutMode('worktrees');
  }

  async function openAsContext(path: string): Promise<void> {
    const projects = useProjectsStore();
    if (projects.active === null) {
      await projects.openRepository(path);
      return;
    }
    await projects.join(path);
    await projects.show(path);
  }

  function compareWithMain(path: string): void {
    const row = rows.value.find((entry) => samePath(entry.path, path));
    const main = mainBranch.value;
    const side = row?.branch ?? row?.head ?? null;
    if (!row || main === null || side === null) return;
    useTabsStore().openComparison({ kind: 'revision', rev: main, label: main }, { kind: 'worktree', rev: side, label: row.name });
  }

  async function add(request: WorktreeAddRequest): Promise<string | null> {
    const root = repo.root;
    if (root === null) return null;
    const failed = (error: AppError) => {
      setError(error, request.path);
      void load();
      void repo.refreshRefs();
      return null;
    };
    return runOperation({ prefix: 'worktree-add', label: 'addingWorktree', failed }, async (opId) => {
      const added = await worktreeAdd(root, request, opId);
      if (repo.root === root) {
        armRowMotion('worktrees');
        repo.patchWorktrees((list) => (list.some((entry) => samePath(entry.path, added.path)) ? list : [...list, added]));
        selectedPath.value = added.path;
      }
      void useProjectsStore().join(added.path);
      closeAdd();
      void load();
      void repo.refreshRefs();
      if (shell.layoutMode !== 'worktrees') {
        toasts.push({
          kind: 'success',
          key: 'worktrees.added',
          actionKey: 'worktrees.open',
          onAction: () => void openAsContext(added.path),
        });
      }
      return added.path;
    });
  }

  /** The worktree that deletes a removed worktree's branch: main first, else this window's, else any. */
  function branchHost(removed: string): string | null {
    const hosts = rows.value.filter((row) => !samePath(row.path, removed) && !row.prunable && !row.bare);
    const own = repo.root;
    return (hosts.find((row) => row.isMain) ?? hosts.find((row) => own !== null && samePath(row.path, own)) ?? hosts[0])?.path ?? null;
  }

  async function deleteBranchAfter(host: string | null, folder: string, name: string): Promise<void> {
    if (host === null) {
      toasts.push({ kind: 'info', key: 'worktrees.removedBranchNoHost', params: { folder, name } });
      return;
    }
    const root = repo.root;
    const failed = (failure: AppError) => {
      if (notFullyMerged.test(failure.message) || notFullyMerged.test(failure.detail ?? '')) {
        toasts.push({ kind: 'info', key: 'worktrees.removedBranchKept', params: { folder, name } });
      } else {
        toasts.push({
          kind: 'error',
          key: 'worktrees.removedBranchFailed',
          params: { folder, name, message: failure.message },
          output: failureOutput(failure),
        });
      }
    };
    await runOperation({ prefix: 'branch-delete', label: 'deletingBranch', failed }, async (opId) => {
      await branchDelete(host, name, false, opId);
      if (root !== null && repo.root === root) {
        repo.patchRefs({ kind: 'delete', fullName: `refs/heads/${name}` });
        void repo.refreshRefs();
      }
      toasts.push({ kind: 'success', key: 'worktrees.removedWithBranch', params: { folder, name } });
    });
  }

  async function remove(path: string, force: boolean, branch: string | null): Promise<boolean> {
    const root = repo.root;
    if (root === null || removing.value.some((entry) => samePath(entry, path))) return false;
    prompt.value = null;
    clearError();
    const host = branch === null ? null : branchHost(path);
    const folder = baseName(path);
    const failed = (failure: AppError) => {
      if (failure.code === 'worktree.dirty' && !force) {
        const listed = rows.value.find((row) => samePath(row.path, path));
        const shownBranch = listed && !listed.detached ? listed.branch : null;
        prompt.value = {
          kind: 'remove',
          path,
          force: true,
          ...(shownBranch !== null && { branch: shownBranch, deleteBranch: branch !== null }),
        };
      } else {
        setError(failure, path);
      }
      return false;
    };
    const removed = await runOperation(
      {
        prefix: 'worktree-remove',
        label: 'removingWorktree',
        options: { params: { name: folder } },
        running: (on) => {
          removing.value = on ? [...removing.value, path] : removing.value.filter((entry) => !samePath(entry, path));
        },
        failed,
      },
      async (opId) => {
        await worktreeRemove(root, path, force, opId);
        return true;
      },
    );
    if (!removed) return false;
    if (selectedPath.value !== null && samePath(selectedPath.value, path)) selectedPath.value = null;
    if (repo.root === root) {
      armRowMotion('worktrees');
      repo.patchWorktrees((list) => list.filter((entry) => !samePath(entry.path, path)));
      void repo.refreshRefs();
    }
    void repoIndex.refresh(path, false);
    leaveActiveProject(path);
    if (branch !== null) await deleteBranchAfter(host, folder, branch);
    void load();
    return true;
  }

  /** A removed worktree that the active project holds by hand (adding one joins it so) leaves the
   *  project with its folder; members its folder's scan found are the scan's to drop. */
  function leaveActiveProject(path: string): void {
    const projects = useProjectsStore();
    const member = projects.active?.members.find((entry) => samePath(entry.path, path));
    if (member?.origin === 'hand') void projects.removeMember(path);
  }

  async function prune(): Promise<string[]> {
    const root = repo.root;
    if (root === null) return [];
    prompt.value = null;
    clearError();
    const opId = makeOperationId('worktree-prune');
    try {
      const pruned = await worktreePrune(root, opId);
      void load();
      if (pruned.length > 0) {
        void repo.refreshRefs();
        for (const path of pruned) void repoIndex.refresh(path, false);
      }
      return pruned;
    } catch (reason) {
      setError(reason, null);
      void load();
      return [];
    }
  }

  async function setLock(path: string, next: LockOverride, call: (root: string) => Promise<unknown>): Promise<void> {
    const root = repo.root;
    if (root === null) return;
    overrides.value = new Map([...overrides.value, [path, next]]);
    clearError();
    try {
      await call(root);
    } catch (reason) {
      setError(reason, path);
    }
    try {
      await load();
    } finally {
      const rest = new Map(overrides.value);
      rest.delete(path);
      overrides.value = rest;
    }
  }

  function lock(path: string, reason: string | null): Promise<void> {
    if (prompt.value?.kind === 'lock') prompt.value = null;
    return setLock(path, { locked: true, reason }, (root) => worktreeLock(root, path, reason, makeOperationId('worktree-lock')));
  }

  function unlock(path: string): Promise<void> {
    return setLock(path, { locked: false, reason: null }, (root) => worktreeUnlock(root, path, makeOperationId('worktree-unlock')));
  }

  function askRemove(path: string): void {
    if (removing.value.some((entry) => samePath(entry, path))) return;
    const row = rows.value.find((entry) => samePath(entry.path, path));
    const branch = row && row.head !== null && row.branch !== null && !row.detached ? row.branch : null;
    prompt.value = { kind: 'remove', path, force: false, ...(branch !== null && { branch, deleteBranch: true }) };
  }

  function askPrune(): void {
    if (prunable.value.length > 0) prompt.value = { kind: 'prune', paths: [...prunable.value] };
  }

  function askLock(path: string): void {
    prompt.value = { kind: 'lock', path };
  }

  function dismissPrompt(): void {
    prompt.value = null;
  }

  function openAdd(preset: AddPreset | null = null): void {
    clearError();
    addPreset.value = preset;
    addOpen.value = true;
  }

  function closeAdd(): void {
    addOpen.value = false;
    addPreset.value = null;
    clearError();
  }

  function reportMissing(path: string): void {
    setError(new AppError('worktree.missing_folder', `the worktree folder ${path} is missing`), path);
  }

  let shownFingerprint = '';
  async function reloadList(): Promise<void> {
    await repo.loadWorktrees();
    const now = worktreesFingerprint(repo.worktrees);
    if (visible.value && now !== shownFingerprint) {
      shownFingerprint = now;
      generation += 1;
      await countPass(generation);
    }
  }

  function handleRepoChanged(kinds: RepoChanged['kinds']): void {
    if (!ready() || !(kinds.includes('worktrees') || kinds.includes('refs'))) return;
    if (visible.value && kinds.includes('worktrees')) void load();
    else void reloadList();
  }
  onRepoChanged((payload) => handleRepoChanged(payload.kinds));

  watch(
    () => repo.root,
    () => {
      generation += 1;
      selectedPath.value = null;
      counts.value = new Map();
      prompt.value = null;
      addOpen.value = false;
      addPreset.value = null;
      clearError();
    },
  );
  watch(
    visible,
    (shown) => {
      if (shown) {
        shownFingerprint = worktreesFingerprint(repo.worktrees);
        void load();
      }
    },
    { immediate: true },
  );

  return {
    rows,
    linked,
    prunable,
    selected,
    selectedPath,
    loading,
    removing,
    error,
    errorPath,
    errorIsMissingFolder,
    addOpen,
    addPreset,
    prompt,
    mainBranch,
    worktreeFolder,
    load,
    select,
    show,
    openAsContext,
    compareWithMain,
    add,
    remove,
    prune,
    lock,
    unlock,
    askRemove,
    askPrune,
    askLock,
    dismissPrompt,
    openAdd,
    closeAdd,
    clearError,
    reportMissing,
    onRepoChanged: handleRepoChanged,
    defaultPath,
  };
});

export type WorktreesStore = ReturnType<typeof useWorktreesStore>;
export type { Worktree };
