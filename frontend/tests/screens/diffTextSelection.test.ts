import { h, render } from 'vue';
import { afterEach, describe, expect, it } from 'vitest';
import type { DiffLine } from '../../src/model/diff/rows';
import type { Segment } from '../../src/model/diff/segments';
import { selectedDiffText, selectedTextForFind } from '../../src/model/diff/textSelection';
import DiffRow from '../../src/screens/diff/DiffRow';
import SideBySideRow from '../../src/screens/diff/SideBySideRow';
import { offsetIn, placeAt } from '../../src/screens/diff/rows/useTextSelection';
import { diffLine } from '../support/diffLines';

const line = diffLine;
const plain = (text: string): Segment[] => [{ text, emphasis: false, class: 'plain' }];

/** A diff body of drawn rows, as `DiffRows` draws them, in the document. */
function body(rows: ReturnType<typeof h>[]): HTMLElement {
  const host = document.createElement('div');
  document.body.append(host);
  render(
    h(
      'div',
      { 'data-testid': 'diff-body' },
      rows.map((row, index) => h('div', { class: 'diff-rows__row', 'data-row-index': index }, [row])),
    ),
    host,
  );
  return host.firstElementChild as HTMLElement;
}
const unifiedRow = (entry: DiffLine) => h(DiffRow, { line: entry, segments: plain(entry.text) });
const pairRow = (left: DiffLine | null, right: DiffLine | null) =>
  h(SideBySideRow, { left, right, leftSegments: plain(left?.text ?? ''), rightSegments: plain(right?.text ?? '') });

/** The text node of the nth line text (on a side) and its offset. */
function at(root: Element, nth: number, offset: number, side?: 'left' | 'right'): [Node, number] {
  const texts = root.querySelectorAll(side ? `[data-side="${side}"] .diff-line__text` : '.diff-line__text');
  return [texts[nth]!.firstChild!, offset];
}
function select(from: [Node, number], to: [Node, number]) {
  window.getSelection()!.setBaseAndExtent(from[0], from[1], to[0], to[1]);
}

afterEach(() => {
  window.getSelection()?.removeAllRanges();
  document.body.replaceChildren();
});

describe('the selected diff text', () => {
  it('takes the lines text alone, one line a line, on the side the selection starts on', () => {
    const unified = body([
      unifiedRow(line('context', 9, 9, 'const a = 1;')),
      unifiedRow(line('removed', 10, null, 'let b = 2;')),
      unifiedRow(line('added', null, 10, 'let b = 3;')),
    ]);
    const pairs = body([
      pairRow(line('context', 9, 9, 'keep'), line('context', 9, 9, 'keep')),
      pairRow(line('removed', 10, null, 'old ten'), line('added', null, 10, 'new ten')),
      pairRow(line('removed', 11, null, 'old eleven'), null),
      pairRow(null, line('added', null, 11, 'new eleven')),
    ]);
    const cases: [string, Element, [Node, number], [Node, number], string][] = [
      ['inside one line', unified, at(unified, 1, 4), at(unified, 1, 9), 'b = 2'],
      ['over three lines, numbers and markers left out', unified, at(unified, 0, 6), at(unified, 2, 5), 'a = 1;\nlet b = 2;\nlet b'],
      ['ending at the very start of a line', unified, at(unified, 0, 6), at(unified, 1, 0), 'a = 1;'],
      ['on the left side, the right side between left out', pairs, at(pairs, 1, 4, 'left'), at(pairs, 2, 3, 'left'), 'ten\nold'],
      ['on the right side, over a filler', pairs, at(pairs, 0, 0, 'right'), at(pairs, 2, 3, 'right'), 'keep\nnew ten\nnew'],
    ];
    for (const [what, root, from, to, expected] of cases) {
      select(from, to);
      expect(selectedDiffText(root), what).toBe(expected);
      // Dragged upwards: the same text.
      select(to, from);
      expect(selectedDiffText(root), `${what}, backwards`).toBe(expected);
    }
  });

  it('belongs to a row only when it reaches into that row', () => {
    const unified = body([unifiedRow(line('added', null, 1, 'one')), unifiedRow(line('added', null, 2, 'two'))]);
    const [first, second] = unified.querySelectorAll('[data-row-index]');
    select(at(unified, 0, 0), at(unified, 0, 2));
    expect([selectedDiffText(first!), selectedDiffText(second!)]).toEqual(['on', '']);
    window.getSelection()!.removeAllRanges();
    expect(selectedDiffText(unified)).toBe('');
  });

  it('seeds find with one line of diff text, not with several lines or with text outside a diff', () => {
    const unified = body([unifiedRow(line('added', null, 1, 'needle here')), unifiedRow(line('added', null, 2, 'more'))]);
    const outside = document.createElement('p');
    outside.textContent = 'not a diff';
    document.body.append(outside);
    const cases: [string, [Node, number], [Node, number], string][] = [
      ['a word', at(unified, 0, 0), at(unified, 0, 6), 'needle'],
      ['two lines', at(unified, 0, 7), at(unified, 1, 2), ''],
      ['blanks', at(unified, 0, 6), at(unified, 0, 7), ''],
      ['outside the diff', [outside.firstChild!, 0], [outside.firstChild!, 3], ''],
    ];
    for (const [what, from, to, expected] of cases) {
      select(from, to);
      expect(selectedTextForFind(), what).toBe(expected);
    }
  });
});

describe('a place in a line text', () => {
  it('counts the characters of every piece before it and finds the piece back', () => {
    const text = document.createElement('span');
    render(h('span', [h('span', { class: 'syntax-keyword' }, 'const'), ' x = ', h('span', { class: 'syntax-number' }, '42')]), text);
    const pieces = [
      text.firstElementChild!.childNodes[0]!.firstChild!,
      text.firstElementChild!.childNodes[1]!,
      text.firstElementChild!.childNodes[2]!.firstChild!,
    ];
    for (const [node, offset, expected] of [
      [pieces[0]!, 2, 2],
      [pieces[1]!, 3, 8],
      [pieces[2]!, 1, 11],
    ] as const) {
      expect(offsetIn(text, node, offset)).toBe(expected);
      const back = placeAt(text, expected);
      expect(offsetIn(text, back.node, back.offset)).toBe(expected);
    }
    expect(placeAt(text, 99)).toEqual({ node: pieces[2], offset: 2 });
  });
});
