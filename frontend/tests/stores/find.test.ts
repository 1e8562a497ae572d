import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ref } from 'vue';
import { foldCase, keptMatch, occurrences, type FindFile } from '../../src/model/diff/findSearch';
import type { DiffHunk } from '../../src/model/diff/rows';
import { useFindStore } from '../../src/stores/find';

const hunkOf = (...texts: string[]): DiffHunk => ({
  oldStart: 1,
  oldLines: texts.length,
  newStart: 1,
  newLines: texts.length,
  header: '@@',
  lines: texts.map((text, at) => ({ kind: 'context' as const, oldNumber: at + 1, newNumber: at + 1, text, spans: [], noNewline: false })),
});

describe('matching', () => {
  it.each([
    [
      'aa in aaaa does not overlap',
      'aaaa',
      'aa',
      false,
      [
        [0, 2],
        [2, 4],
      ],
    ],
    [
      'case folded',
      'Foo foo',
      'FOO',
      false,
      [
        [0, 3],
        [4, 7],
      ],
    ],
    ['match case', 'Foo foo', 'Foo', true, [[0, 3]]],
    ['lower-casing only: no ß expansion', 'straße strasse', 'STRASSE', false, [[7, 14]]],
    ['İ is compared unfolded', 'İx ix', 'ix', false, [[3, 5]]],
  ] as const)('%s', (_, text, query, matchCase, found) => expect(occurrences(text, query, matchCase)).toEqual(found));

  it('keeps offsets when a character lower-cases to another length', () => {
    expect(foldCase('AİB')).toHaveLength(3);
    expect(foldCase('AİB')).toBe('aİb');
  });

  it('keeps the nearest same-line match after a reload, else the next one', () => {
    const match = (key: string, hunk: number, line: number, start = 0, text = 'x') => ({ key, hunk, line, start, end: start + 1, text });
    const previous = match('b', 1, 5);
    const order = (key: string) => ['a', 'b', 'c'].indexOf(key);
    expect(keptMatch(previous, [match('a', 0, 0), match('b', 3, 0), match('b', 1, 7), match('c', 0, 0)], order)).toBe(2);
    expect(keptMatch(previous, [match('a', 0, 0), match('b', 1, 9, 0, 'y'), match('c', 0, 0)], order)).toBe(1);
    expect(keptMatch(previous, [match('a', 0, 0)], order)).toBe(0);
    expect(keptMatch(previous, [], order)).toBe(-1);
  });
});

describe('find store', () => {
  let files: ReturnType<typeof ref<FindFile[]>>;
  let shown: string | null;
  const opened: string[] = [];

  beforeEach(() => {
    vi.useFakeTimers();
    setActivePinia(createPinia());
    files = ref<FindFile[]>([
      { key: 'a', hunks: [hunkOf('one needle', 'none')] },
      { key: 'b', hunks: [hunkOf('needle needle')] },
    ]);
    shown = 'b';
    opened.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  function attached() {
    const find = useFindStore();
    find.attach({ files: () => files.value!, open: (file) => opened.push(file.key), shownKey: () => shown });
    return find;
  }

  it('searches once, 150 ms after the last keystroke, and starts in the shown file', async () => {
    const find = attached();
    find.show('');
    await vi.runAllTimersAsync();
    for (const text of ['n', 'ne', 'nee']) {
      find.setQuery(text);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(find.counting).toBe(true);
    expect(find.count).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(find.count).toBe(3);
    expect(find.currentMatch).toMatchObject({ key: 'b', start: 0 });
    expect(opened).toEqual(['b']);
  });

  it('applies F3 pressed right after typing to the new results', async () => {
    const find = attached();
    find.show('needle');
    await vi.runAllTimersAsync();
    expect(find.current).toBe(1);
    shown = null;
    find.setQuery('none');
    find.next();
    await vi.runAllTimersAsync();
    expect(find.currentMatch).toMatchObject({ key: 'a', line: 1 });
  });

  it('wraps at both ends and keeps the current line across a reload of the files', async () => {
    const find = attached();
    find.show('needle');
    await vi.runAllTimersAsync();
    find.next();
    find.next();
    expect(find.currentMatch).toMatchObject({ key: 'a', line: 0 });
    find.previous();
    expect(find.currentMatch).toMatchObject({ key: 'b', start: 7 });
    files.value = [{ key: 'b', hunks: [hunkOf('added above'), hunkOf('needle needle')] }];
    await vi.runAllTimersAsync();
    expect(find.currentMatch).toMatchObject({ key: 'b', hunk: 1, start: 7 });
  });

  it('stops at 10,000 matches and offers the last query after closing', async () => {
    files.value = [{ key: 'big', hunks: [hunkOf('a'.repeat(25_000))] }];
    const find = attached();
    find.show('a');
    await vi.runAllTimersAsync();
    expect(find.count).toBe(10_000);
    expect(find.capped).toBe(true);
    find.close();
    expect(find.count).toBe(0);
    find.show('');
    expect(find.query).toBe('a');
  });
});
