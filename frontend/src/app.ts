import { createPinia } from 'pinia';
import { createApp } from 'vue';
import type { SettingsFileHandle } from './bridge';
import App from './App.vue';
import { appI18n } from './i18n';
import { startEarlyReads, type EarlyLists } from './stores/earlyReads';
import { startSettings, useSettingsStore } from './stores/settings';
import { installTestHooks } from './testHooks';

/** Mounts the page once the settings file, asked for by the entry, is read. */
export function startApp(settingsFile: Promise<SettingsFileHandle>, lists: EarlyLists): void {
  performance.mark('talvoru:module');
  const pinia = createPinia();
  const app = createApp(App).use(pinia).use(appI18n);
  startEarlyReads(lists);
  // The first frame is already in the stored language.
  void startSettings(useSettingsStore(pinia), settingsFile).finally(() => {
    performance.mark('talvoru:settings');
    if (__TALVORU_TEST_PAGES__) installTestHooks(pinia);
    app.mount('#app');
    performance.mark('talvoru:mounted');
  });
}
