// The review's own change set: the files of its target, streamed from `diff`.
// Every load raises the generation, so pages of a superseded load are dropped.
import { shallowRef } from 'vue';
import { diff, makeOperationId, toAppError, type AppError, type StreamHandle } from '../../client';
import type { FileDiff } from '../../schemas';
import { useOperationsStore } from '../operations';
import { diffTargetOf, reviewKey, type ReviewTarget } from './target';

export interface ChangeSet {
  files: readonly FileDiff[];
  additions: number;
  deletions: number;
  totalFiles: number;
  loading: boolean;
  error?: AppError;
}

export function createChangeSet() {
  const operations = useOperationsStore();
  const own = shallowRef<ChangeSet | null>(null);
  let generation = 0;
  let stream: StreamHandle | null = null;

  function cancel(): void {
    generation += 1;
    void stream?.cancel();
    stream = null;
  }

  function drop(): void {
    cancel();
    own.value = null;
  }

  function load(root: string | null, target: ReviewTarget | null): void {
    cancel();
    if (root === null || target === null) {
      own.value = null;
      return;
    }
    const mine = generation;
    own.value = { files: [], additions: 0, deletions: 0, totalFiles: 0, loading: true };
    const opId = makeOperationId('review');
    operations.start(opId, 'computingDiff', undefined, { params: { target: reviewKey(target) }, background: true });
    const handle = diff(
      root,
      diffTargetOf(target),
      (page) => {
        const now = own.value;
        if (mine !== generation || !now) return;
        own.value = { ...now, files: now.files.concat(page.files), additions: page.additions, deletions: page.deletions, totalFiles: page.totalFiles };
      },
      undefined,
      opId,
    );
    stream = handle;
    handle.done
      .then(
        () => {
          if (mine === generation && own.value) own.value = { ...own.value, loading: false };
        },
        (reason: unknown) => {
          if (mine === generation && own.value) own.value = { ...own.value, loading: false, error: toAppError(reason) };
        },
      )
      .finally(() => {
        operations.finish(opId);
        if (stream === handle) stream = null;
      });
  }

  return { own, load, drop };
}
