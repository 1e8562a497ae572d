import { render } from 'vue';
import { describe, expect, it } from 'vitest';
import type { Segment } from '../../src/model/diff/segments';
import { lineText } from '../../src/screens/diff/lineNodes';

type Kind = 'added' | 'removed' | 'context';
/** The line's pieces as [text, classes]: a styled span, or bare text ('' for its classes). */
function spans(segments: Segment[], kind: Kind) {
  const host = document.createElement('div');
  render(lineText(segments, kind), host);
  return [...host.querySelector('.line-content')!.childNodes].map((node) => [
    node.textContent,
    node instanceof Element ? [...node.classList].join(' ') : '',
  ]);
}
const seg = (text: string, cls: Segment['class'] = 'plain', extra: Partial<Segment> = {}): Segment => ({
  text,
  emphasis: false,
  class: cls,
  ...extra,
});
const blankUnderEmphasis = [seg('f', 'function'), seg(' ', 'plain', { emphasis: true }), seg('g', 'function')];

describe('lineText', () => {
  it('lets a blank between tokens join the span before it only where the background agrees', () => {
    const cases: [string, Segment[], Kind, [string, string][]][] = [
      [
        'keyword, blank, keyword',
        [seg('export', 'keyword'), seg(' '), seg('const', 'keyword'), seg(' x')],
        'added',
        [
          ['export const', 'syntax-keyword'],
          [' x', ''],
        ],
      ],
      [
        'a plain run with more than blanks stays apart',
        [seg('a', 'string'), seg(' b ')],
        'added',
        [
          ['a', 'syntax-string'],
          [' b ', ''],
        ],
      ],
      [
        'a blank under emphasis keeps its background',
        blankUnderEmphasis,
        'added',
        [
          ['f', 'syntax-function'],
          [' ', 'emphasis-added'],
          ['g', 'syntax-function'],
        ],
      ],
      ['a context line shows no emphasis', blankUnderEmphasis, 'context', [['f g', 'syntax-function']]],
      [
        'a blank after a find match stays out of it',
        [seg('ab', 'plain', { find: 'match' }), seg(' '), seg('c', 'number')],
        'added',
        [
          ['ab', 'line-content__find find-match'],
          [' ', ''],
          ['c', 'syntax-number'],
        ],
      ],
      ['a line of one blank', [seg('\t')], 'removed', [['\t', '']]],
    ];
    for (const [name, segments, kind, want] of cases) expect(spans(segments, kind), name).toEqual(want);
  });
});
