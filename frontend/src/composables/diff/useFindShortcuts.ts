// The find shortcuts of a screen that attaches a find source.
import { useShortcut } from '../shortcuts';
import { unlessDialog } from '../../stores/shortcutRegistry';
import { useFindStore } from '../../stores/find';
import { selectedTextForFind } from '../../model/diff/textSelection';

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
