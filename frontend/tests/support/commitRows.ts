// Commit rows as the walk sends them, for store and screen tests.
import type { CommitRow } from '../../src/schemas';

const signature = { name: 'A', email: 'a@x', time: 0, offsetMinutes: 0 };

/** A parentless row on lane 0 whose subject is its hash, with `rest` laid over it. */
export function commitRow(hash: string, rest: Partial<CommitRow> = {}): CommitRow {
  return {
    hash,
    parents: [],
    author: signature,
    committer: signature,
    subject: hash,
    body: '',
    refs: [],
    lane: 0,
    edges: [],
    overflow: 0,
    ...rest,
  };
}
