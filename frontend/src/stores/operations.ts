// The long operations running now, for the status bar. It only records:
// starting, stopping and cancelling are the business of whoever started one.
import { defineStore } from 'pinia';
import { computed, shallowRef } from 'vue';

export interface OperationEntry {
  readonly opId: string;
  /** A key of the `operations` catalogue section. */
  readonly label: string;
  readonly params?: Readonly<Record<string, string>>;
  readonly cancellable?: boolean;
  /** Reading work behind the screen: never current while other work runs. */
  readonly background?: boolean;
  readonly total?: number;
  readonly done?: number;
  readonly detail?: string;
  readonly startedAt: number;
}

export interface StartOptions {
  params?: Record<string, string>;
  cancellable?: boolean;
  background?: boolean;
}

export const useOperationsStore = defineStore('operations', () => {
  // Entries are replaced, never changed in place, so watchers see every change.
  const operations = shallowRef<readonly OperationEntry[]>([]);

  const current = computed<OperationEntry | null>(() => {
    const list = operations.value;
    for (let at = list.length - 1; at >= 0; at -= 1) {
      if (list[at]!.background !== true) return list[at]!;
    }
    return list[0] ?? null;
  });

  const isBusy = computed(() => operations.value.length > 0);

  const currentFraction = computed<number | null>(() => {
    const entry = current.value;
    if (!entry || entry.total === undefined || entry.total <= 0 || entry.done === undefined) return null;
    return Math.min(1, entry.done / entry.total);
  });

  function replace(opId: string, change: (entry: OperationEntry) => OperationEntry): void {
    const list = operations.value;
    const at = list.findIndex((entry) => entry.opId === opId);
    if (at < 0) return;
    const next = [...list];
    next[at] = change(list[at]!);
    operations.value = next;
  }

  function start(opId: string, label: string, total?: number, options: StartOptions = {}): void {
    const entry: OperationEntry = {
      opId,
      label,
      startedAt: Date.now(),
      ...(options.params !== undefined && { params: { ...options.params } }),
      ...(options.cancellable !== undefined && { cancellable: options.cancellable }),
      ...(options.background !== undefined && { background: options.background }),
      ...(total !== undefined && { total, done: 0 }),
    };
    operations.value = [...operations.value.filter((other) => other.opId !== opId), entry];
  }

  function setParams(opId: string, params: Record<string, string>): void {
    replace(opId, (entry) => ({ ...entry, params: { ...params } }));
  }

  function setDetail(opId: string, detail: string): void {
    replace(opId, (entry) => ({ ...entry, detail }));
  }

  function progress(opId: string, done: number, total?: number): void {
    replace(opId, (entry) => ({ ...entry, done, ...(total !== undefined && { total }) }));
  }

  function finish(opId: string): void {
    if (operations.value.some((entry) => entry.opId === opId)) {
      operations.value = operations.value.filter((entry) => entry.opId !== opId);
    }
  }

  return { operations, current, isBusy, currentFraction, start, setParams, setDetail, progress, finish };
});
