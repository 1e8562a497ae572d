// The screens' stores that hear the open repository's repo:changed payloads,
// in the order they join; the frame's `useRepoEvents` delivers to them after
// its own stores. The order is the contract.
import type { RepoChanged } from '../schemas';

export type RepoChangeHandler = (payload: RepoChanged) => void;

/** Handlers of the screens' stores, in the order they must see a change. */
const screenHandlers: RepoChangeHandler[] = [];

/** Adds a screen store's change handler after those added before it. */
export function onRepoChanged(handler: RepoChangeHandler): () => void {
  screenHandlers.push(handler);
  return () => {
    const at = screenHandlers.indexOf(handler);
    if (at >= 0) screenHandlers.splice(at, 1);
  };
}

/** Hands `payload` to every screen store's handler, in order. */
export function deliverToScreens(payload: RepoChanged): void {
  for (const handler of [...screenHandlers]) handler(payload);
}
