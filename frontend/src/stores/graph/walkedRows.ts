// The rows a walk brought in: the instalments in list order (held or not), the rows
// with refs wherever their instalments are, the last row, and the authors of each
// instalment as it is walked for the first time.
import { shallowRef } from 'vue';
import type { CommitRow, SkippedPage } from '../../schemas';
import { WalkRows } from '../../model/walkRows';

/** A row that carries refs, kept whole wherever the view is. */
export interface MarkedRow {
  index: number;
  row: CommitRow;
}

/** An author of some rows: the first email met under the name, and the rows. */
export interface AuthorCount {
  name: string;
  email: string;
  count: number;
}

/** The authors of `rows` by name, in the order met. */
export function authorsOf(rows: readonly CommitRow[]): AuthorCount[] {
  const byName = new Map<string, AuthorCount>();
  for (const { author } of rows) {
    const seen = byName.get(author.name);
    if (seen) seen.count += 1;
    else byName.set(author.name, { name: author.name, email: author.email, count: 1 });
  }
  return [...byName.values()];
}

/** `walked`: the authors of the rows of an instalment walked for the first time. */
export function createWalkedRows(walked: (authors: readonly AuthorCount[]) => void) {
  const commits = shallowRef<WalkRows>(WalkRows.empty);
  /** The rows with refs (branch tips, tags, HEAD, stashes) by hash. */
  const marked = shallowRef<ReadonlyMap<string, MarkedRow>>(new Map());
  /** The last row walked, kept when its instalment lets its rows go. */
  const lastRow = shallowRef<CommitRow | null>(null);
  /** The first row's hash of the rows walked: a restarted walk that starts elsewhere starts over. */
  let firstHash: string | null = null;

  function forget(): void {
    commits.value = WalkRows.empty;
    marked.value = new Map();
    lastRow.value = null;
    firstHash = null;
  }

  /** Whether a first instalment of `rows` starts on another commit than the rows walked. */
  function startsElsewhere(rows: readonly CommitRow[]): boolean {
    return rows[0]?.hash !== firstHash;
  }

  function append(rows: readonly CommitRow[]): void {
    const first = commits.value.length;
    if (first === 0) firstHash = rows[0]?.hash ?? null;
    commits.value = commits.value.append(rows);
    const marks = rows.flatMap((row, at) => (row.refs.length > 0 ? [{ at, row }] : []));
    noteWalked(first, marks, rows.at(-1) ?? null, authorsOf(rows));
  }

  /** An instalment of walk_skip: its place in the list, without its rows. */
  function appendSkipped(page: SkippedPage): void {
    const rows = commits.value;
    // An instalment known already is one a restarted walk catches up on.
    if (page.index !== rows.pages) return;
    commits.value = rows.appendUnheld(page.count);
    noteWalked(rows.length, page.marked, page.last, page.authors);
  }

  /** What an instalment walked for the first time holds apart from its rows: rows with refs, its last row, its authors. */
  function noteWalked(first: number, marks: SkippedPage['marked'], last: CommitRow | null, authors: readonly AuthorCount[]): void {
    if (last) lastRow.value = last;
    if (marks.length > 0) {
      const next = new Map(marked.value);
      for (const { at, row } of marks) next.set(row.hash, { index: first + at, row });
      marked.value = next;
    }
    walked(authors);
  }

  /** The row of commit `hash` among the rows with refs and the rows held; null when the page has none. */
  function rowOf(hash: string): MarkedRow | null {
    const hit = marked.value.get(hash);
    if (hit) return hit;
    return commits.value.search((row) => row.hash === hash);
  }

  return { commits, marked, lastRow, forget, startsElsewhere, append, appendSkipped, rowOf };
}

export type WalkedRows = ReturnType<typeof createWalkedRows>;
