// What the shell tells the page: the open repository's repo:changed payloads,
// handed to the stores in a fixed order (the references first, then the
// screens' stores in the order they joined, repoChanges.ts, then the
// repository index), and the folders dragged over the window.
import { errorMessageKey, listenDragDrop, listenRepoChanged, toAppError, watchRepository, type DragDropEvent } from '../client';
import type { RepoChanged } from '../schemas';
import { useRepoIndexStore } from './repoIndex';
import { useRepoStore } from './repo';
import { deliverToScreens } from './repoChanges';
import { useToastsStore } from './toasts';

type Unlisten = () => Promise<void>;

const touchesRefs = (payload: RepoChanged) => payload.kinds.includes('refs') || payload.kinds.includes('worktrees');

/** Asks the back end to watch `root`; a failure is told while `root` is still open. */
export function watchOpenRepository(root: string): void {
  const repo = useRepoStore();
  const toasts = useToastsStore();
  watchRepository(root).catch((reason: unknown) => {
    if (repo.root !== root) return;
    const error = toAppError(reason);
    const { key, params } = errorMessageKey(error, root);
    toasts.push({ kind: 'info', key, params, ...(error.detail ? { output: error.detail } : {}) });
  });
}

/** Hands the open repository's repo:changed payloads to the stores, in order; resolves to the unlisten. */
export function listenRepoChanges(): Promise<Unlisten> {
  const repo = useRepoStore();
  const repoIndex = useRepoIndexStore();
  return listenRepoChanged((payload) => {
    const root = repo.root;
    if (root === null || payload.repo !== root) return;
    if (touchesRefs(payload)) void repo.refreshRefs();
    deliverToScreens(payload);
    if (touchesRefs(payload)) void repoIndex.refresh(root, false);
  });
}

/** Hands files dragged over the window to `onDrag`; resolves to the unlisten. */
export const listenFolderDrops = (onDrag: (event: DragDropEvent) => void): Promise<Unlisten> => listenDragDrop(onDrag);

export type { DragDropEvent };
