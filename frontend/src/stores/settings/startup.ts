import { loadSettingsFile } from '../../bridge';
import { setActiveLocale } from '../../i18n';
import { memorySettingsStore } from './memoryFile';
import type { SettingsStore } from './store';

/**
 * Loads settings.json (or runs on defaults in memory when it cannot be
 * opened) and applies the stored language, before the frame is shown.
 */
export async function startSettings(store: SettingsStore): Promise<void> {
  const file = await loadSettingsFile().catch((error: unknown) => {
    console.warn('settings.json could not be opened', error);
    return memorySettingsStore();
  });
  await store.init(file);
  await setActiveLocale(store.values.locale);
}
