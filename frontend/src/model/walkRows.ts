// The rows of a walk as the page holds them. Every instalment walked keeps its
// place in the list (where it starts and how many rows it has), so the list
// keeps its length and its rows their indices; only some instalments hold their
// rows, and the others are read again from the back end's walk when they are
// needed. A value never changes: each change makes a new one, which copies
// the list of instalments, not the rows.
import type { CommitRow } from '../schemas';

type PageRows = readonly CommitRow[];

export class WalkRows {
  static readonly empty = new WalkRows([], [], 0);

  private constructor(
    /** Each instalment's first row. */
    private readonly starts: readonly number[],
    /** Each instalment's rows, or undefined while not held. */
    private readonly held: readonly (PageRows | undefined)[],
    /** Rows walked. */
    readonly length: number,
  ) {}

  /** Instalments walked. */
  get pages(): number {
    return this.starts.length;
  }

  /** The instalment that row `index` is on; -1 outside the rows walked. */
  pageOf(index: number): number {
    if (!Number.isInteger(index) || index < 0 || index >= this.length) return -1;
    let low = 0;
    let high = this.starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle]! <= index) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  pageStart(page: number): number {
    return this.starts[page] ?? this.length;
  }

  pageLength(page: number): number {
    return this.pageStart(page + 1) - this.pageStart(page);
  }

  isHeld(page: number): boolean {
    return this.held[page] !== undefined;
  }

  /** Row `index`, or undefined when it was not walked or its instalment is not held. */
  at(index: number): CommitRow | undefined {
    const page = this.pageOf(index);
    return page < 0 ? undefined : this.held[page]?.[index - this.starts[page]!];
  }

  /** The rows held, with their indices, in list order. */
  *entries(): Generator<[number, CommitRow]> {
    for (let page = 0; page < this.held.length; page += 1) {
      const rows = this.held[page];
      if (rows) for (let at = 0; at < rows.length; at += 1) yield [this.starts[page]! + at, rows[at]!];
    }
  }

  /** The rows held, in list order. */
  heldRows(): CommitRow[] {
    return Array.from(this.entries(), ([, row]) => row);
  }

  /** The first row held that `test` accepts, with its index; null when none. */
  search(test: (row: CommitRow) => boolean): { index: number; row: CommitRow } | null {
    for (const [index, row] of this.entries()) if (test(row)) return { index, row };
    return null;
  }

  /** The index of the held row of commit `hash`; -1 when none. */
  indexOf(hash: string): number {
    return this.search((row) => row.hash === hash)?.index ?? -1;
  }

  /** Rows held. */
  get heldCount(): number {
    let count = 0;
    for (let page = 0; page < this.held.length; page += 1) if (this.held[page]) count += this.pageLength(page);
    return count;
  }

  /** The next instalment walked, held. */
  append(rows: PageRows): WalkRows {
    return new WalkRows([...this.starts, this.length], [...this.held, rows], this.length + rows.length);
  }

  /** The next instalment walked, of `count` rows not held (walked far from the view). */
  appendUnheld(count: number): WalkRows {
    return new WalkRows([...this.starts, this.length], [...this.held, count === 0 ? [] : undefined], this.length + count);
  }

  /** Instalment `page` held again with `rows`, read again as it was walked. */
  refill(page: number, rows: PageRows): WalkRows {
    if (page < 0 || page >= this.pages || rows.length !== this.pageLength(page)) return this;
    const held = [...this.held];
    held[page] = rows;
    return new WalkRows(this.starts, held, this.length);
  }

  /** The same rows without the rows of `pages` (an empty instalment has none to let go); itself when none of them is held. */
  drop(pages: Iterable<number>): WalkRows {
    let held: (PageRows | undefined)[] | null = null;
    for (const page of pages) {
      if (!this.held[page]?.length) continue;
      held ??= [...this.held];
      held[page] = undefined;
    }
    return held ? new WalkRows(this.starts, held, this.length) : this;
  }
}

/** Rows by index: a walk's rows, or a plain list of them. */
export interface RowList {
  readonly length: number;
  at(index: number): CommitRow | undefined;
}

/** Rows `start` to `end` (exclusive). */
export interface RowRange {
  start: number;
  end: number;
}

function pagesOver(rows: WalkRows, range: RowRange): [number, number] {
  const start = Math.max(0, range.start);
  const end = Math.min(rows.length, range.end);
  if (start >= end) return [0, 0];
  return [rows.pageOf(start), rows.pageOf(end - 1) + 1];
}

/** Instalments over any of `ranges` that were walked but are not held, in order. */
export function missingPages(rows: WalkRows, ranges: readonly RowRange[]): number[] {
  const missing = new Set<number>();
  for (const range of ranges) {
    const [from, to] = pagesOver(rows, range);
    for (let page = from; page < to; page += 1) if (!rows.isHeld(page)) missing.add(page);
  }
  return [...missing].sort((a, b) => a - b);
}

/** Held instalments over none of `ranges`. */
export function pagesOutside(rows: WalkRows, ranges: readonly RowRange[]): number[] {
  const inside = new Set<number>();
  for (const range of ranges) {
    const [from, to] = pagesOver(rows, range);
    for (let page = from; page < to; page += 1) inside.add(page);
  }
  const outside: number[] = [];
  for (let page = 0; page < rows.pages; page += 1)
    if (rows.isHeld(page) && rows.pageLength(page) > 0 && !inside.has(page)) outside.push(page);
  return outside;
}
