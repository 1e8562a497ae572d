import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/main.css';
import { createPinia } from 'pinia';
import { createApp } from 'vue';
import App from './App.vue';
import { appI18n } from './i18n';
import { startEarlyReads } from './screens/frame/startup';
import { startSettings, useSettingsStore } from './stores/settings';
import { installTestHooks } from './testHooks';

// User-timing marks of the start-up, read by the window's figures (bench/window.sh).
performance.mark('talvoru:module');

const pinia = createPinia();
const app = createApp(App).use(pinia).use(appI18n);
startEarlyReads();
// The first frame is already in the stored language.
void startSettings(useSettingsStore(pinia)).finally(() => {
  performance.mark('talvoru:settings');
  if (__TALVORU_TEST_PAGES__) installTestHooks(pinia);
  app.mount('#app');
  performance.mark('talvoru:mounted');
});
