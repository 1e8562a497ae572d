// Splitting a line into styled pieces, and the widths and heights rows are
// laid out by. Spans and syntax tokens come from the back end as UTF-8 byte
// offsets; find marks are offsets into the page's UTF-16 text.
import type { TokenClass as TokenClassSchema } from '../../schemas/choices';
import type { InferOutput } from 'valibot';
import { HUNK_ROW_HEIGHT, LINE_ROW_HEIGHT, type DiffLine, type DiffRowData } from './rows';

export type TokenClass = InferOutput<typeof TokenClassSchema>;
export interface Token {
  start: number;
  end: number;
  class: TokenClass;
}
export interface FindMark {
  start: number;
  end: number;
  current: boolean;
}
export interface Segment {
  text: string;
  emphasis: boolean;
  class: TokenClass;
  find?: 'match' | 'current';
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/** The UTF-8 byte offset of UTF-16 offset `at` in `text`. */
export function utf8Offset(text: string, at: number): number {
  let bytes = 0;
  for (let i = 0; i < at && i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        bytes += 4;
        i++;
        continue;
      }
    }
    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
  }
  return bytes;
}

const covering = <T extends { start: number; end: number }>(list: readonly T[], from: number, to: number) =>
  list.find((item) => item.start <= from && item.end >= to && item.start < item.end);

export function lineSegments(line: Pick<DiffLine, 'text' | 'spans'>, tokens: readonly Token[], marks: readonly FindMark[]): Segment[] {
  const text = line.text;
  if (line.spans.length === 0 && tokens.length === 0 && marks.length === 0) return [{ text, emphasis: false, class: 'plain' }];
  const bytes = encoder.encode(text);
  const length = bytes.length;
  const clip = (at: number) => Math.max(0, Math.min(at, length));
  const spans = line.spans.map((span) => ({ start: clip(span.start), end: clip(span.end) }));
  const classes = tokens.map((token) => ({ start: clip(token.start), end: clip(token.end), class: token.class }));
  const finds = marks.map((mark) => ({
    start: clip(utf8Offset(text, mark.start)),
    end: clip(utf8Offset(text, mark.end)),
    current: mark.current,
  }));
  const cuts = new Set<number>([0, length]);
  for (const list of [spans, classes, finds]) for (const item of list) cuts.add(item.start).add(item.end);
  const sorted = [...cuts].sort((a, b) => a - b);
  const segments: Segment[] = [];
  for (let i = 0; i + 1 < sorted.length; i++) {
    const from = sorted[i]!;
    const to = sorted[i + 1]!;
    if (from === to) continue;
    const emphasis = covering(spans, from, to) !== undefined;
    const cls = covering(classes, from, to)?.class ?? 'plain';
    const mark = covering(finds, from, to);
    const find = mark ? (mark.current ? 'current' : 'match') : undefined;
    const piece = decoder.decode(bytes.subarray(from, to));
    const last = segments.at(-1);
    if (last && last.emphasis === emphasis && last.class === cls && last.find === find) last.text += piece;
    else segments.push(find ? { text: piece, emphasis, class: cls, find } : { text: piece, emphasis, class: cls });
  }
  return segments.length > 0 ? segments : [{ text, emphasis: false, class: 'plain' }];
}

const wideRanges: [number, number][] = [
  [0x1100, 0x115f],
  [0x2600, 0x27bf],
  [0x2b00, 0x2bff],
  [0x2e80, 0x303e],
  [0x3041, 0x33ff],
  [0x3400, 0x4dbf],
  [0x4e00, 0x9fff],
  [0xa000, 0xa4cf],
  [0xac00, 0xd7a3],
  [0xf900, 0xfaff],
  [0xfe30, 0xfe4f],
  [0xff00, 0xff60],
  [0xffe0, 0xffe6],
  [0x1f000, 0x1f6ff],
  [0x1f700, 0x1f7ff],
  [0x1f900, 0x1faff],
  [0x20000, 0x3fffd],
];

const isWide = (code: number) => wideRanges.some(([low, high]) => code >= low && code <= high);
const printableAscii = /^[\x20-\x7e]*$/;

/** Columns `text` takes with tab stops every `tabWidth` columns. */
export function displayWidth(text: string, tabWidth: number): number {
  if (printableAscii.test(text)) return text.length;
  const stop = Math.max(1, tabWidth);
  let width = 0;
  for (const char of text) {
    if (char === '\t') width += stop - (width % stop);
    else width += isWide(char.codePointAt(0)!) ? 2 : 1;
  }
  return width;
}

/** Rows a text wraps to at `columns` columns; a tab counts 4. */
export function wrappedLineCount(text: string, columns: number): number {
  if (columns <= 0) return 1;
  let chars = 0;
  for (const char of text) chars += char === '\t' ? 4 : 1;
  return Math.max(1, Math.ceil(chars / columns));
}

export function rowHeight(row: DiffRowData, wrap: boolean, columns: number): number {
  if (row.kind === 'hunk' || row.kind === 'gap') return HUNK_ROW_HEIGHT;
  if (!wrap) return LINE_ROW_HEIGHT;
  if (row.kind === 'pair') {
    const left = row.left ? wrappedLineCount(row.left.text, columns) : 1;
    const right = row.right ? wrappedLineCount(row.right.text, columns) : 1;
    return LINE_ROW_HEIGHT * Math.max(left, right);
  }
  return LINE_ROW_HEIGHT * wrappedLineCount(row.line.text, columns);
}

export function widestRow(rows: readonly DiffRowData[], tabWidth: number): number {
  let widest = 0;
  for (const row of rows) {
    if (row.kind === 'line' || row.kind === 'context') widest = Math.max(widest, displayWidth(row.line.text, tabWidth));
    else if (row.kind === 'pair') {
      if (row.left) widest = Math.max(widest, displayWidth(row.left.text, tabWidth));
      if (row.right) widest = Math.max(widest, displayWidth(row.right.text, tabWidth));
    }
  }
  return widest;
}
