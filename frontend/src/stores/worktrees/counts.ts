// The linked worktrees' summaries marked current, and each one counted
// against the main worktree's branch, in the background of the status bar.
import { compare, makeOperationId } from '../../client';
import type { Worktree } from '../../schemas';
import { useOperationsStore } from '../operations';
import { useRepoIndexStore } from '../repoIndex';
import type { Counts } from './rows';

/** The ahead/behind counts of `others` against `main`; a failed comparison leaves that worktree out. */
export async function countAgainstMain(root: string, others: readonly Worktree[], main: string | null): Promise<Map<string, Counts>> {
  const operations = useOperationsStore();
  const repoIndex = useRepoIndexStore();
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
  return next;
}
