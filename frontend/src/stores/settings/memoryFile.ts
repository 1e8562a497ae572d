import type { SettingsFileHandle } from '../../bridge';

export interface MemorySettingsFile extends SettingsFileHandle {
  readonly entries: Map<string, unknown>;
  /** How many times `save` was called: nothing is ever written. */
  readonly saves: number;
}

/** Stands in for settings.json when the file cannot be opened: values live until the window closes. */
export function memorySettingsStore(initial: Record<string, unknown> = {}): MemorySettingsFile {
  const entries = new Map(Object.entries(initial));
  let saves = 0;
  return {
    entries,
    get saves() {
      return saves;
    },
    all: async () => new Map(entries),
    get: async (key) => entries.get(key),
    set: async (key, value) => {
      entries.set(key, value);
    },
    delete: async (key) => {
      entries.delete(key);
    },
    save: async () => {
      saves += 1;
    },
  };
}
