// The rows of a walk as the page holds them: instalments keep their places when
// their rows go, and the ranges say which instalments to read again or let go.
import { describe, expect, it } from 'vitest';
import { missingPages, pagesOutside, WalkRows } from '../../src/model/walkRows';
import type { CommitRow } from '../../src/schemas';
import { commitRow } from '../support/commitRows';

const row = (hash: string): CommitRow => commitRow(hash);
const page = (first: number, count: number) => Array.from({ length: count }, (_, at) => row(`c${first + at}`));

// Instalments of 3, 0, 2 and 4 rows (a path walk's instalments differ in length): rows 0-2, none, 3-4, 5-8.
const walked = () => WalkRows.empty.append(page(0, 3)).append([]).append(page(3, 2)).append(page(5, 4));

describe('walk rows', () => {
  it('find each row by its index through pages of any length', () => {
    const rows = walked();
    expect([rows.length, rows.pages, rows.heldCount]).toEqual([9, 4, 9]);
    expect(Array.from({ length: 9 }, (_, index) => rows.at(index)?.hash)).toEqual(page(0, 9).map((entry) => entry.hash));
    expect([-1, 2, 3, 8, 9, 1.5].map((index) => rows.pageOf(index))).toEqual([-1, 0, 2, 3, -1, -1]);
    expect([rows.at(-1), rows.at(9)]).toEqual([undefined, undefined]);
    expect(rows.indexOf('c6')).toBe(6);
  });

  it('keep the places of pages that let their rows go, and take the same rows back', () => {
    const rows = walked();
    const dropped = rows.drop([0, 3]);
    expect([dropped.length, dropped.heldCount, dropped.isHeld(0), dropped.isHeld(2)]).toEqual([9, 2, false, true]);
    expect([dropped.at(1), dropped.at(3)?.hash, dropped.at(8)]).toEqual([undefined, 'c3', undefined]);
    expect(dropped.indexOf('c6')).toBe(-1);
    expect(dropped.heldRows().map((entry) => entry.hash)).toEqual(['c3', 'c4']);
    // Dropping what is not held changes nothing; an instalment read again must have its length.
    expect(dropped.drop([0, 1])).toBe(dropped);
    expect(dropped.refill(3, page(5, 3))).toBe(dropped);
    const back = dropped.refill(3, page(5, 4));
    expect(back.at(7)?.hash).toBe('c7');
    expect(rows.at(1)?.hash).toBe('c1');
  });

  it('name the pages over ranges of rows to read again or to let go', () => {
    const cases: { ranges: { start: number; end: number }[]; held: number[]; missing: number[]; outside: number[] }[] = [
      { ranges: [{ start: 0, end: 3 }], held: [0, 1, 2, 3], missing: [], outside: [2, 3] },
      { ranges: [{ start: -50, end: 4 }], held: [3], missing: [0, 2], outside: [3] },
      { ranges: [{ start: 6, end: 100 }], held: [0], missing: [3], outside: [0] },
      {
        ranges: [
          { start: 0, end: 1 },
          { start: 4, end: 5 },
        ],
        held: [],
        missing: [0, 2],
        outside: [],
      },
      { ranges: [{ start: 5, end: 5 }], held: [0, 2], missing: [], outside: [0, 2] },
    ];
    for (const { ranges, held, missing, outside } of cases) {
      const all = walked();
      const rows = all.drop([0, 1, 2, 3].filter((index) => !held.includes(index)));
      expect([missingPages(rows, ranges), pagesOutside(rows, ranges)]).toEqual([missing, outside]);
    }
  });
});
