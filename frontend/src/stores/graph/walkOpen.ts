// The walk of a repository being opened: it starts on the path before the open
// answers, and goes on once the open answers that path as the root (as a
// repository's path mostly is); else the walk starts anew on the root.
import type { WalkRequests } from './walkRequests';
import type { WalkSelection } from './walkSelection';

export interface WalkOpenParts {
  requests: Pick<WalkRequests, 'startWalk' | 'walking'>;
  selection: Pick<WalkSelection, 'showMissingDetail'>;
  /** Forgets the walk whole. */
  reset: () => void;
}

export function createWalkOpen({ requests, selection, reset }: WalkOpenParts) {
  /** The root the open's walk was started on before the repository was ready. */
  let earlyRoot: string | null = null;

  /** Walks `path` while its repository opens. */
  function startEarly(path: string): void {
    earlyRoot = path;
    requests.startWalk(0, path);
  }

  /** The repository is ready: the early walk goes on when it walks its root, else it walks anew. */
  function opened(root: string, same: (a: string, b: string) => boolean): void {
    const early = earlyRoot;
    earlyRoot = null;
    if (early !== null && same(early, root) && requests.walking()) {
      // A first instalment that came before the answer selected its row without its diff.
      selection.showMissingDetail();
      return;
    }
    reset();
    requests.startWalk(0);
  }

  function forget(): void {
    earlyRoot = null;
  }

  return { startEarly, opened, forget };
}
