// The diff's selected text as a reader means it: the selected part of each
// line's text, one line a line, on one side of a side-by-side pair; never the
// numbers, markers or buttons between them, nor the other side's lines that
// lie between two rows in the page.

export type DiffSide = 'left' | 'right';

const DIFF_BODY = '[data-testid="diff-body"]';
const LINE_TEXT = '.diff-line__text';

const elementOf = (node: Node | null): Element | null => (node instanceof Element ? node : (node?.parentElement ?? null));

/** The side of the side-by-side cell `node` is in; null in a unified row or outside the rows. */
export function sideOf(node: Node | null): DiffSide | null {
  const side = elementOf(node)?.closest<HTMLElement>('[data-side]')?.dataset.side;
  return side === 'left' || side === 'right' ? side : null;
}

/** The diff body `node` is in, if any. */
export const diffBodyOf = (node: Node | null): Element | null => elementOf(node)?.closest(DIFF_BODY) ?? null;

/**
 * The part of each line text of `body` that `range` covers, joined by line
 * breaks. Side by side only the lines of the side the range starts on count.
 * A line the range only touches at an edge gives nothing.
 */
export function lineTextIn(range: Range, body: Element): string {
  const side = sideOf(range.startContainer) ?? sideOf(range.endContainer);
  const parts: string[] = [];
  for (const text of body.querySelectorAll(LINE_TEXT)) {
    if ((side !== null && sideOf(text) !== side) || !range.intersectsNode(text)) continue;
    const part = text.ownerDocument.createRange();
    part.selectNodeContents(text);
    if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
    if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
    const chosen = part.toString();
    if (chosen === '' && text.textContent !== '') continue;
    parts.push(chosen);
  }
  return parts.join('\n');
}

/** The page's selection as diff line text when it reaches into `element` (a row, or a whole body); else "". */
export function selectedDiffText(element: Element | null): string {
  const selection = window.getSelection();
  if (!element || !selection || selection.isCollapsed || selection.rangeCount === 0) return '';
  const range = selection.getRangeAt(0);
  const body = diffBodyOf(element);
  if (!body || !range.intersectsNode(element)) return '';
  return lineTextIn(range, body);
}

/** The page's selection when it can seed a search: not blank, one line, begun inside a diff body. */
export function selectedTextForFind(): string {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return '';
  const text = selectedDiffText(diffBodyOf(selection.getRangeAt(0).startContainer));
  return text.trim() === '' || /[\r\n]/.test(text) ? '' : text;
}
