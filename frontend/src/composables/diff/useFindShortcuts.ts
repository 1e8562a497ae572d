// The find shortcuts of a screen that attaches a find source.
import { unlessDialog, useShortcut } from '../shortcuts';
import { useFindStore } from '../../stores/find';

/** The page's selection when it can seed a search: not blank, one line, begun inside a diff body. */
export function selectedTextForFind(): string {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return '';
  const text = selection.toString();
  if (text.trim() === '' || /[\r\n]/.test(text)) return '';
  const start = selection.getRangeAt(0).startContainer;
  const element = start instanceof Element ? start : start.parentElement;
  return element?.closest('[data-testid="diff-body"]') ? text : '';
}

export function useFindShortcuts(): void {
  const find = useFindStore();
  useShortcut(
    'find',
    unlessDialog(() => find.show(selectedTextForFind())),
  );
  useShortcut(
    'find-next',
    unlessDialog(() => find.next()),
  );
  useShortcut(
    'find-previous',
    unlessDialog(() => find.previous()),
  );
}
