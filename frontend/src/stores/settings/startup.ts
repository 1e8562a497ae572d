import { loadSettingsFile, type SettingsFileHandle } from '../../bridge';
import { setActiveLocale } from '../../i18n';
import { memorySettingsStore } from './memoryFile';
import type { SettingsStore } from './store';

/**
 * Loads settings.json (or runs on defaults in memory when it cannot be
 * opened) and applies the stored language, before the frame is shown. The
 * entry passes the file it already asked for.
 */
export async function startSettings(store: SettingsStore, opening: Promise<SettingsFileHandle> = loadSettingsFile()): Promise<void> {
  const file = await opening.catch((error: unknown) => {
    console.warn('settings.json could not be opened', error);
    return memorySettingsStore();
  });
  await store.init(file);
  await setActiveLocale(store.values.locale);
}
