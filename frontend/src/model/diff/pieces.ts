// A line's styled spans: syntax colours, intra-line emphasis, and find marks
// drawn over whole runs so a match reads as one block.
import type { Segment } from './segments';

export type LineKind = 'added' | 'removed' | 'context';

/** One span of the line: a run of one style, or a whole find match over several. */
export interface Piece {
  text: string;
  classes: string[];
  find?: 'match' | 'current';
}

function classOf(segment: Segment, kind: LineKind): string[] {
  const classes: string[] = [];
  if (segment.class !== 'plain') classes.push(`syntax-${segment.class}`);
  if (segment.emphasis && kind !== 'context') classes.push(`emphasis-${kind}`);
  return classes;
}

const blank = /^[ \t]+$/;
const backgroundOf = (classes: readonly string[]) => classes.find((name) => name.startsWith('emphasis-')) ?? null;

/**
 * One flat list of pieces: a line is as few elements as it has styles. A blank
 * between tokens joins the span before it when their backgrounds agree (a
 * colour does not show on a blank), so a keyword, a space and a keyword are
 * one span.
 */
export function linePieces(segments: readonly Segment[], kind: LineKind): Piece[] {
  const out: Piece[] = [];
  for (const segment of segments) {
    const last = out.at(-1);
    if (segment.find) {
      if (last?.find === segment.find) last.text += segment.text;
      else out.push({ text: segment.text, classes: ['line-content__find', `find-${segment.find}`], find: segment.find });
      continue;
    }
    const classes = classOf(segment, kind);
    const joins =
      last !== undefined &&
      !last.find &&
      (last.classes.join(' ') === classes.join(' ') ||
        (segment.class === 'plain' && blank.test(segment.text) && backgroundOf(last.classes) === backgroundOf(classes)));
    if (joins) last.text += segment.text;
    else out.push({ text: segment.text, classes });
  }
  return out;
}
