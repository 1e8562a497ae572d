// The find shortcuts of a screen that attaches a find source.
import { useShortcut } from '../shortcuts';
import { unlessDialog } from '../../stores/shortcutRegistry';
import { useFindStore } from '../../stores/find';
import { diffBodyOf, selectedDiffText } from '../../model/diff/textSelection';

/** The page's selection when it can seed a search: not blank, one line, begun inside a diff body. */
export function selectedTextForFind(): string {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return '';
  const text = selectedDiffText(diffBodyOf(selection.getRangeAt(0).startContainer));
  return text.trim() === '' || /[\r\n]/.test(text) ? '' : text;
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
