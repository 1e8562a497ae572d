// The `settings` store: every preference in memory, checked on load, written
// to settings.json in batches 200 ms after the last change of a burst.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import type { SettingsFileHandle } from '../../bridge';
import { legacyKeys, migrateSettings, type LegacySettings, type StoredLegacy } from './legacy';
import { memorySettingsStore } from './memoryFile';
import { detectPlatform, platformCommandDefaults, type Platform } from './platform';
import { checkSetting, defaultSettings, settingKeys, type SettingKey, type SettingsValues } from './rules';
import { lineTemplates, withPlatformTemplates } from './templates';

export const writeDelayMs = 200;

interface Batch {
  promise: Promise<void>;
  settle: () => void;
}

function newBatch(): Batch {
  let settle!: () => void;
  const promise = new Promise<void>((resolve) => {
    settle = resolve;
  });
  return { promise, settle };
}

async function readAll(file: SettingsFileHandle, keys: readonly string[]): Promise<Map<string, unknown>> {
  const stored = await file.all();
  return new Map(keys.map((key) => [key, stored.get(key)]));
}

function checkedValues(stored: Map<string, unknown>, defaults: SettingsValues): SettingsValues {
  const values: Record<string, unknown> = { ...defaults };
  for (const key of settingKeys) {
    const value = checkSetting(key, stored.get(key));
    if (value !== undefined) values[key] = value;
  }
  return values as SettingsValues;
}

export const useSettingsStore = defineStore('settings', () => {
  const platform = ref<Platform>(detectPlatform());
  const values = shallowRef<SettingsValues>(defaultSettings(platform.value));
  const loaded = ref(false);
  const legacy = shallowRef<LegacySettings | null>(null);

  let file: SettingsFileHandle | null = null;
  // Insertion order is the order keys were first updated since the last batch.
  const pending = new Map<SettingKey, unknown>();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let batch: Batch | null = null;
  // Batches are written one after another, never interleaved.
  let writing: Promise<void> = Promise.resolve();

  async function writeEntries(target: SettingsFileHandle, entries: [string, unknown][]): Promise<void> {
    try {
      for (const [key, value] of entries) await target.set(key, value);
      await target.save();
    } catch (error) {
      // The values stay in memory; the next write of these keys tries again.
      console.warn('settings.json could not be written', error);
    }
  }

  /** Starts writing everything pending now; resolves when that batch is on disk. */
  function writePending(): Promise<void> {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const waiting = batch;
    batch = null;
    if (!file || pending.size === 0) {
      waiting?.settle();
      return writing;
    }
    const entries = [...pending.entries()];
    pending.clear();
    const target = file;
    writing = writing.then(() => writeEntries(target, entries)).then(() => waiting?.settle());
    return writing;
  }

  function update<K extends SettingKey>(key: K, value: SettingsValues[K]): Promise<void> {
    values.value = { ...values.value, [key]: value };
    pending.set(key, value);
    if (!file) return Promise.resolve();
    batch ??= newBatch();
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => void writePending(), writeDelayMs);
    return batch.promise;
  }

  const flush = (): Promise<void> => writePending();

  async function load(handle: SettingsFileHandle, defaults: SettingsValues) {
    const stored = await readAll(handle, [...settingKeys, 'compare', ...legacyKeys]);
    const checked = checkedValues(stored, defaults);
    const migration = migrateSettings(
      Object.fromEntries(['layoutMode', 'compare', ...legacyKeys].map((key) => [key, stored.get(key)])) as unknown as StoredLegacy,
      checked,
      new Set(pending.keys()),
    );
    if (migration.deleteCompare) await handle.delete('compare');
    return { checked, migration };
  }

  async function init(handle: SettingsFileHandle, onPlatform: Platform = detectPlatform()): Promise<void> {
    platform.value = onPlatform;
    const defaults = defaultSettings(onPlatform);
    let deletedCompare = false;
    let start = defaults;
    try {
      const { checked, migration } = await load(handle, defaults);
      for (const [key, value] of migration.writes) pending.set(key, value);
      legacy.value = migration.legacy;
      deletedCompare = migration.deleteCompare;
      start = checked;
      file = handle;
    } catch (error) {
      // An unreadable file: run on defaults in memory and leave the file alone.
      console.warn('settings.json could not be read', error);
      file = memorySettingsStore();
    }
    values.value = { ...start, ...Object.fromEntries(pending) };
    loaded.value = true;
    if (pending.size > 0) await writePending();
    else if (deletedCompare) await file.save().catch(() => undefined);
  }

  async function dropLegacy(): Promise<void> {
    legacy.value = null;
    if (!file) return;
    try {
      for (const key of legacyKeys) await file.delete(key);
      await file.save();
    } catch (error) {
      console.warn('settings.json could not be written', error);
    }
  }

  const terminalTemplates = computed(() =>
    withPlatformTemplates(values.value.terminalCommand, platformCommandDefaults[platform.value].terminal),
  );
  const editorTemplates = computed(() => withPlatformTemplates(values.value.editorCommand, platformCommandDefaults[platform.value].editor));
  const editorLineTemplates = computed(() => lineTemplates(values.value.editorLineCommand, editorTemplates.value));

  return {
    platform,
    values,
    loaded,
    legacy,
    init,
    update,
    flush,
    dropLegacy,
    terminalTemplates,
    editorTemplates,
    editorLineTemplates,
  };
});

export type SettingsStore = ReturnType<typeof useSettingsStore>;
