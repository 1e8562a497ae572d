// The component page of test builds: every base component, overlay and row
// under the real settings, theme, fonts, zoom and shortcut registry.
import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import '../styles/main.css';
import { createPinia } from 'pinia';
import { createApp } from 'vue';
import { shortcutRegistry } from '../stores/shortcutRegistry';
import { appI18n } from '../i18n';
import { startSettings, useSettingsStore } from '../stores/settings';
import ComponentGallery from './ComponentGallery.vue';

const pinia = createPinia();
const app = createApp(ComponentGallery).use(pinia).use(appI18n);
const settings = useSettingsStore(pinia);

// For the window's WebDriver suite, which reads what the page holds.
declare global {
  interface Window {
    __TALVORU_GALLERY__?: { settings: typeof settings; shortcutRegistry: typeof shortcutRegistry };
  }
}
window.__TALVORU_GALLERY__ = { settings, shortcutRegistry };

// `?theme=nord&codeTheme=dracula` seeds settings for screenshots outside the window.
function seedFromQuery() {
  const query = new URLSearchParams(location.search);
  for (const key of ['theme', 'codeTheme', 'uiWeight'] as const) {
    const value = query.get(key);
    if (value) void settings.update(key, value as never);
  }
}

void startSettings(settings)
  .then(seedFromQuery)
  .finally(() => app.mount('#app'));
