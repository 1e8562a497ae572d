import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/main.css';
import { createPinia } from 'pinia';
import { createApp } from 'vue';
import App from './App.vue';
import { appI18n } from './i18n';

createApp(App).use(createPinia()).use(appI18n).mount('#app');
