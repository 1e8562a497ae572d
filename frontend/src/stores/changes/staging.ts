// Staging, unstaging and discarding by file, each a queued write with the
// move it shows at once, and by hunk or line through apply_selection, whose
// result only git knows, so it moves nothing before the reload.
import { applySelection as applySelectionCall, discardPaths, stagePaths, unstagePaths } from '../../client';
import type { FileDiff } from '../../schemas';
import { useToastsStore } from '../toasts';
import type { ChangeLists, OptimisticMove } from './lists';
import { buildPatchSelection } from './message';
import { namesOf, reloadOf } from './reload';
import type { ListName } from './types';
import type { WriteQueue } from './writes';

export type SelectionTarget = 'stage' | 'unstage' | 'discard';

// A file of these kinds leaves its list whole; the first three arrive whole in the other list.
const movable = new Set(['added', 'modified', 'deleted', 'renamed', 'copied']);
const carried = new Set(['added', 'modified', 'deleted']);

export function createStaging(
  lists: Pick<ChangeLists, 'shown' | 'unstaged' | 'staged' | 'partial'>,
  writes: Pick<WriteQueue, 'queueWrite'>,
) {
  const { queueWrite } = writes;

  function moveOf(from: ListName, to: ListName | null, paths: readonly string[]): OptimisticMove {
    const wanted = new Set(paths);
    const move: OptimisticMove = {
      removes: { unstaged: new Set(), staged: new Set() },
      adds: { unstaged: [], staged: [] },
      confirmAt: null,
    };
    const target = to === null ? null : new Set(lists.shown(to).files.map((file) => file.path));
    for (const file of lists.shown(from).files) {
      if (!wanted.has(file.path) || !movable.has(file.status)) continue;
      move.removes[from].add(file.path);
      if (to !== null && carried.has(file.status) && !target!.has(file.path)) move.adds[to].push(file);
    }
    return move;
  }

  // Stage or unstage whole files: they leave `from` for `to` at once.
  function moveWhole(
    kind: 'stage' | 'unstage',
    from: ListName,
    to: ListName,
    call: typeof stagePaths,
    paths: readonly string[],
  ): Promise<boolean> {
    if (paths.length === 0) return Promise.resolve(false);
    const list = [...paths];
    const reload = reloadOf(list);
    return queueWrite({
      kind,
      files: list.length,
      path: list.length === 1 ? list[0]! : null,
      reload: { unstaged: reload, staged: reload },
      run: (root) => call(root, list),
      move: moveOf(from, to, list),
    });
  }

  const stage = (paths: readonly string[]) => moveWhole('stage', 'unstaged', 'staged', stagePaths, paths);
  const unstage = (paths: readonly string[]) => moveWhole('unstage', 'staged', 'unstaged', unstagePaths, paths);

  function discard(files: readonly FileDiff[]): Promise<boolean> {
    if (files.length === 0) return Promise.resolve(false);
    const untracked = files.filter((file) => file.status === 'added').map((file) => file.path);
    const tracked = files.filter((file) => file.status !== 'added').map((file) => file.path);
    return queueWrite({
      kind: 'discard',
      files: files.length,
      path: files.length === 1 ? files[0]!.path : null,
      reload: { unstaged: reloadOf(files.flatMap(namesOf)), staged: { kind: 'none' } },
      run: (root) => discardPaths(root, tracked, untracked),
      move: moveOf(
        'unstaged',
        null,
        files.map((file) => file.path),
      ),
    });
  }

  function applySelection(target: SelectionTarget, file: FileDiff, keys: ReadonlySet<string> | null): Promise<boolean> {
    const reload = reloadOf(namesOf(file));
    const selection = buildPatchSelection(file, keys);
    return queueWrite({
      kind: target,
      files: 1,
      path: file.path,
      reload: { unstaged: reload, staged: target === 'discard' ? { kind: 'none' } : reload },
      run: (root) => applySelectionCall(root, target, selection),
      move: null,
    });
  }

  // A list still being read whole waits: "all" would miss the files yet to come.
  // A conflict stays out: staging it takes its markers as the resolution,
  // which only the user's own stage or "Mark resolved" of that file may do.
  function stageAll(): Promise<boolean> {
    if (lists.partial('unstaged')) return Promise.resolve(false);
    const files = lists.unstaged.value.files;
    const left = files.filter((file) => file.status === 'unmerged').length;
    if (left > 0) useToastsStore().push({ kind: 'info', key: 'changes.conflictsLeft', params: { n: left } });
    return stage(files.filter((file) => file.status !== 'unmerged').map((file) => file.path));
  }
  const unstageAll = () => (lists.partial('staged') ? Promise.resolve(false) : unstage(lists.staged.value.files.map((file) => file.path)));
  const discardAll = () => (lists.partial('unstaged') ? Promise.resolve(false) : discard(lists.unstaged.value.files));

  return { stage, unstage, discard, applySelection, stageAll, unstageAll, discardAll };
}
