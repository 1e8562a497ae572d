// Reading the worktree list and counting it: when the screen shows, when the
// worktrees change on disk, and, while the screen is hidden, only the list on
// a change of references. A read superseded by a later one or by another
// repository keeps nothing.
import { computed, ref, shallowRef, type ComputedRef } from 'vue';
import { makeOperationId } from '../../client';
import type { RepoChanged } from '../../schemas';
import { useOperationsStore } from '../operations';
import { useRepoStore } from '../repo';
import { useShellStore } from '../shell';
import { countAgainstMain } from './counts';
import { worktreesFingerprint, type Counts } from './rows';

export function createWorktreeLoading(mainBranch: ComputedRef<string | null>) {
  const repo = useRepoStore();
  const shell = useShellStore();
  const operations = useOperationsStore();

  const loading = ref(false);
  const counts = shallowRef<ReadonlyMap<string, Counts>>(new Map());
  let generation = 0;
  let shownFingerprint = '';

  const ready = () => repo.state.kind === 'ready' && repo.root !== null;
  const visible = computed(() => shell.layoutMode === 'worktrees' && repo.state.kind === 'ready');

  /** Marks the linked worktrees' summaries current and counts each against the main branch. */
  async function countPass(mine: number): Promise<void> {
    const root = repo.root;
    const others = repo.worktrees.filter((worktree) => !worktree.isMain);
    if (root === null || others.length === 0) {
      if (mine === generation) counts.value = new Map();
      return;
    }
    const next = await countAgainstMain(root, others, mainBranch.value);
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

  /** The screen shows: the list as it is now is the one counted. */
  function shown(): void {
    shownFingerprint = worktreesFingerprint(repo.worktrees);
    void load();
  }

  /** Another repository: what runs for the last one keeps nothing. */
  function forget(): void {
    generation += 1;
    counts.value = new Map();
  }

  return { loading, counts, visible, load, handleRepoChanged, shown, forget };
}
