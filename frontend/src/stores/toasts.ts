// Transient messages at the bottom right. Errors stay until dismissed, so a
// failure is never missed; everything else leaves by itself.
import { defineStore } from 'pinia';
import { shallowRef } from 'vue';

export type ToastKind = 'success' | 'error' | 'info';

export interface ToastInput {
  kind: ToastKind;
  message?: string;
  /** A catalogue message that replaces `message`. */
  key?: string;
  params?: Record<string, unknown>;
  action?: string;
  actionKey?: string;
  onAction?: () => void;
  /** Text such as git's output, behind a toggle. */
  output?: string;
  sticky?: boolean;
}

export interface Toast extends ToastInput {
  id: number;
  message: string;
}

export const toastLifetimeMs = 6000;

export const useToastsStore = defineStore('toasts', () => {
  const toasts = shallowRef<readonly Toast[]>([]);
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let counter = 0;

  function push(input: ToastInput): number {
    counter += 1;
    const id = counter;
    toasts.value = [...toasts.value, { ...input, id, message: input.message ?? '' }];
    if (input.kind !== 'error' && input.sticky !== true) {
      timers.set(
        id,
        setTimeout(() => dismiss(id), toastLifetimeMs),
      );
    }
    return id;
  }

  function dismiss(id: number): void {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
    if (toasts.value.some((toast) => toast.id === id)) toasts.value = toasts.value.filter((toast) => toast.id !== id);
  }

  function clear(): void {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
    toasts.value = [];
  }

  return { toasts, push, dismiss, clear };
});

export type ToastsStore = ReturnType<typeof useToastsStore>;
