// Text copied to the clipboard, which the web view may refuse.
import { useToastsStore } from '../../stores/toasts';

export function useClipboard() {
  const toasts = useToastsStore();
  /** Writes `text` to the clipboard: true once written, else false and a toast says the clipboard is unavailable. */
  async function copyText(text: string): Promise<boolean> {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch {
      toasts.push({ kind: 'error', key: 'graph.clipboardUnavailable' });
      return false;
    }
  }
  return { copyText };
}
