import { ref, watch } from 'vue';

/**
 * A text field over a stored value: the draft follows the stored value, Enter
 * or leaving the field commits, Escape puts the stored value back. `apply`
 * answering false puts the stored value back into the draft (which is how a
 * field shows what was stored when that differs from what was typed).
 */
export function useDraftField(stored: () => string, apply: (text: string) => boolean | void | Promise<boolean | void>) {
  const draft = ref(stored());
  watch(stored, (value) => (draft.value = value));

  async function commit(): Promise<void> {
    const text = draft.value;
    if (text === stored()) return;
    const accepted = await apply(text);
    if (accepted === false) draft.value = stored();
  }

  function onKeydown(event: KeyboardEvent): void {
    const input = event.target as HTMLInputElement;
    if (event.key === 'Enter') {
      event.preventDefault();
      void commit();
    } else if (event.key === 'Escape') {
      draft.value = stored();
      input.blur();
    }
  }

  return { draft, commit, onKeydown, onBlur: () => void commit() };
}
