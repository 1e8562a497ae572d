// The queue of writes: stage, unstage, discard and commit run one at a time,
// the lists' reloads held while they run so a burst reloads once. A write
// with an optimistic move shows its files moved at once; a failed write drops
// its move and every write queued behind it.
import { computed, ref, shallowRef } from 'vue';
import type { AppError } from '../../client';
import { armRowMotion } from '../rowMotion';
import { runOperation } from '../runOperation';
import type { ChangeLists, OptimisticMove } from './lists';
import type { ListReads } from './reads';
import type { ReloadRequest } from './reload';
import type { ListSelection } from './selection';
import { LISTS, type ListName } from './types';

export type WriteKind = 'stage' | 'unstage' | 'discard' | 'commit';

/** The `operations` catalogue keys the status bar shows while a write runs. */
export const writeLabels: Record<WriteKind, string> = {
  stage: 'staging',
  unstage: 'unstaging',
  discard: 'discarding',
  commit: 'committing',
};

export interface WriteRequest {
  kind: WriteKind;
  files: number;
  path: string | null;
  root: string;
  reload: Record<ListName, ReloadRequest>;
  run: (root: string) => Promise<unknown>;
  move: OptimisticMove | null;
  settle: (done: boolean) => void;
}

export type QueuedWrite = Omit<WriteRequest, 'root' | 'settle'>;

export interface WriteQueueOptions {
  /** The repository shown now. */
  root: () => string | null;
  /** The repository the lists hold. */
  bound: () => string | null;
  lists: Pick<ChangeLists, 'addMove' | 'dropMoves'>;
  selection: Pick<ListSelection, 'anchorOf' | 'setAnchor' | 'anchored' | 'recheck'>;
  reads: Pick<ListReads, 'request' | 'hold' | 'resume' | 'settled' | 'busy' | 'nextLoadNumber'>;
}

export type WriteQueue = ReturnType<typeof createWriteQueue>;

export function createWriteQueue(options: WriteQueueOptions) {
  const { lists, selection, reads } = options;
  const busy = ref<string | null>(null);
  const actionError = shallowRef<AppError | null>(null);
  const failed = shallowRef<{ kind: WriteKind; files: number; path: string | null } | null>(null);
  const queue = shallowRef<readonly WriteRequest[]>([]);
  const runningWrite = shallowRef<WriteRequest | null>(null);
  let draining = false;

  const writing = computed(() => runningWrite.value !== null || queue.value.length > 0);
  /** A write without a move (a commit, a hunk or line) runs or waits: the lists may change under it. */
  const blocking = computed(
    () => (runningWrite.value !== null && runningWrite.value.move === null) || queue.value.some((write) => write.move === null),
  );

  function queueWrite(write: QueuedWrite): Promise<boolean> {
    const root = options.root();
    if (root === null) return Promise.resolve(false);
    return new Promise<boolean>((resolve) => {
      if (write.move) {
        const before = selection.anchorOf();
        lists.addMove(write.move);
        armRowMotion('changes');
        selection.setAnchor(before);
        selection.recheck(true);
      }
      queue.value = [...queue.value, { ...write, root, settle: resolve }];
      if (!draining) void drain();
    });
  }

  async function drain(): Promise<void> {
    draining = true;
    try {
      do {
        reads.hold();
        while (queue.value.length > 0) {
          const [write, ...rest] = queue.value;
          queue.value = rest;
          await runWrite(write!);
        }
        reads.resume();
        if (selection.anchored()) {
          await reads.settled();
          if (queue.value.length === 0 && runningWrite.value === null) selection.recheck();
        }
      } while (queue.value.length > 0);
    } finally {
      draining = false;
    }
  }

  async function runWrite(write: WriteRequest): Promise<void> {
    const bound = options.bound();
    if (bound !== null && bound !== write.root) {
      write.settle(false);
      return;
    }
    runningWrite.value = write;
    busy.value = writeLabels[write.kind];
    actionError.value = null;
    failed.value = null;
    if (!write.move) selection.setAnchor(selection.anchorOf());
    const ok = await runOperation(
      {
        prefix: 'changes-write',
        label: writeLabels[write.kind],
        running: (on) => {
          if (on) return;
          busy.value = null;
          runningWrite.value = null;
        },
        failed: (error) => {
          actionError.value = error;
          failed.value = { kind: write.kind, files: write.files, path: write.path };
          return false;
        },
      },
      async () => {
        await write.run(write.root);
        return true;
      },
    );
    if (options.bound() !== write.root) {
      write.settle(ok);
      return;
    }
    if (ok && write.move) awaitConfirmation(write);
    if (!ok) dropQueued(write);
    for (const list of LISTS) reads.request(list, write.reload[list]);
    write.settle(ok);
  }

  /** The move stays laid over the lists until the reads its write asked for land. */
  function awaitConfirmation(write: WriteRequest): void {
    const move = write.move!;
    move.confirmAt = {
      unstaged: write.reload.unstaged.kind === 'none' ? null : reads.nextLoadNumber('unstaged'),
      staged: write.reload.staged.kind === 'none' ? null : reads.nextLoadNumber('staged'),
    };
    if (move.confirmAt.unstaged === null && move.confirmAt.staged === null) lists.dropMoves(new Set([move]));
  }

  /** A write failed: the writes queued after it assumed it, so they go too, with their moves. */
  function dropQueued(failedWrite: WriteRequest): void {
    const taken = queue.value;
    queue.value = [];
    lists.dropMoves(new Set([failedWrite.move, ...taken.map((entry) => entry.move)].filter(Boolean)));
    for (const entry of taken) entry.settle(false);
  }

  function dismissError(): void {
    actionError.value = null;
    failed.value = null;
  }

  /** Another repository, or none: the writes still queued are not run. */
  function clear(): void {
    const dropped = queue.value;
    queue.value = [];
    for (const write of dropped) write.settle(false);
  }

  /** The lists and the writes are at rest: nothing queued, running or reloading. */
  async function settled(): Promise<void> {
    for (;;) {
      await reads.settled();
      if (!writing.value && !reads.busy()) return;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }

  return { busy, actionError, failed, writing, blocking, queueWrite, dismissError, clear, settled };
}
