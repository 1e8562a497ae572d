// What the walk asks of the repository store and the graph store that make it:
// the walk's parts take the pieces they need of it, and walk.ts composes them.
import type { RefsReadOptions } from '../repo';
import type { AuthorCount } from './walkedRows';

export interface WalkContext {
  /** The open repository's root while it is ready, else null. */
  readyRoot: () => string | null;
  /** Raised at every open and close. */
  openGeneration: () => number;
  /** Reads the refs; used by `reloadWalk`. */
  refreshRefs: (options?: RefsReadOptions) => Promise<void>;
  hideRemotes: () => boolean;
  /** The authors of the rows of an instalment walked for the first time, as it comes in. */
  walked: (authors: readonly AuthorCount[]) => void;
  /** A current walk's instalment came in or the walk ended: the open's first rows are in. */
  answered: () => void;
  /** Whether the open's first rows are drawn: until then the walk asks for no more instalments. */
  rowsDrawn: () => boolean;
}
