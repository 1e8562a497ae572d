// The selected commit's diff, as the detail panel shows it: one diff stream at
// a time, and the answers of a selection that was replaced are dropped.
import { shallowRef } from 'vue';
import { diff, makeOperationId, toAppError, type StreamHandle } from '../../client';
import { shortHash } from '../../helpers';
import { grown } from '../../model/grownList';
import { batchDiffPages, type StreamedChangeSet } from '../diffPages';
import { useOperationsStore } from '../operations';

export interface CommitDetail extends StreamedChangeSet {
  hash: string;
}

/** How long a commit diff runs before the status bar names it. */
const diffLabelDelayMs = 150;

export function createCommitDetail(readyRoot: () => string | null) {
  const operations = useOperationsStore();
  const detail = shallowRef<CommitDetail | null>(null);
  let stream: StreamHandle | null = null;
  let generation = 0;

  function cancel(): void {
    generation += 1;
    void stream?.cancel();
    stream = null;
  }

  /** Reads the diff of commit `hash`; `keep`: leaves a detail of the same commit as it is. */
  function show(hash: string, keep = false): void {
    if (keep && detail.value?.hash === hash) return;
    const root = readyRoot();
    if (root === null) return;
    cancel();
    const mine = generation;
    detail.value = { hash, files: [], additions: 0, deletions: 0, totalFiles: 0, loading: true };
    const opId = makeOperationId('commit-diff');
    const timer = setTimeout(
      () => operations.start(opId, 'loadingDiff', undefined, { params: { hash: shortHash(hash) } }),
      diffLabelDelayMs,
    );
    const pages = batchDiffPages((files, totals) => {
      const now = detail.value;
      if (mine !== generation || !now) return;
      detail.value = { ...now, files: grown(now.files, files), ...totals };
    });
    const handle = diff(root, { kind: 'commit', hash }, pages.add, undefined, opId);
    stream = handle;
    handle.done
      .then(
        async () => {
          await pages.drain();
          if (mine === generation && detail.value) detail.value = { ...detail.value, loading: false };
        },
        async (reason: unknown) => {
          await pages.drain();
          if (mine === generation && detail.value) detail.value = { ...detail.value, loading: false, error: toAppError(reason) };
        },
      )
      .finally(() => {
        clearTimeout(timer);
        operations.finish(opId);
        if (stream === handle) stream = null;
      });
  }

  function clear(): void {
    cancel();
    detail.value = null;
  }

  return { detail, show, cancel, clear };
}
