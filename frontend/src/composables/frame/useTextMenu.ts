// The page's own answer to a right click: the web engine's menu only in
// editable fields (its Back, Reload and the like would throw the page away,
// an unsaved commit message with it), "Copy" over selected text, else nothing.
import { onMounted, onUnmounted, shallowRef } from 'vue';

export interface TextMenuRequest {
  x: number;
  y: number;
  text: string;
}

/** Whether `node` lies in a field that takes typing (the engine's menu serves it there). */
function isEditable(node: Node | null): boolean {
  const element = node instanceof Element ? node : (node?.parentElement ?? null);
  if (!element) return false;
  if (element.closest('textarea, [contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]')) return true;
  const input = element.closest('input');
  return (
    input !== null && !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'reset', 'submit', 'hidden'].includes(input.type)
  );
}

/** The selected text when the selection holds `node`, else "". */
function selectedTextAt(node: Node | null): string {
  const selection = window.getSelection();
  if (!node || !selection || selection.isCollapsed || selection.rangeCount === 0) return '';
  const text = selection.toString();
  if (text === '') return '';
  for (let at = 0; at < selection.rangeCount; at += 1) {
    if (selection.getRangeAt(at).intersectsNode(node)) return text;
  }
  return '';
}

/** Listens for context-menu events on the document while the caller is mounted. */
export function useTextMenu() {
  const menu = shallowRef<TextMenuRequest | null>(null);

  function onContextmenu(event: MouseEvent) {
    if (event.defaultPrevented) return;
    const target = event.target instanceof Node ? event.target : null;
    if (isEditable(target)) return;
    event.preventDefault();
    const text = selectedTextAt(target);
    menu.value = text === '' ? null : { x: event.clientX, y: event.clientY, text };
  }

  onMounted(() => document.addEventListener('contextmenu', onContextmenu));
  onUnmounted(() => document.removeEventListener('contextmenu', onContextmenu));

  return { menu, close: () => (menu.value = null) };
}
