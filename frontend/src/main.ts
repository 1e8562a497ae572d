import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/main.css';
import { createPinia } from 'pinia';
import { createApp } from 'vue';
import App from './App.vue';
import { appI18n } from './i18n';
import { startSettings, useSettingsStore } from './stores/settings';
import { installTestHooks } from './testHooks';

const pinia = createPinia();
const app = createApp(App).use(pinia).use(appI18n);
// The first frame is already in the stored language.
void startSettings(useSettingsStore(pinia)).finally(() => {
  if (__TALVORU_TEST_PAGES__) installTestHooks(pinia);
  app.mount('#app');
});
