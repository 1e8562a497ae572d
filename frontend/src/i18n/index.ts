import { createI18n } from 'vue-i18n';
import { en } from './en';
import { es } from './es';

export type Locale = 'en' | 'es';

export const catalogues = { en, es } as const;

export const appI18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messages: catalogues,
});

/** Switches the interface language; storing the choice is the caller's business. */
export function setActiveLocale(locale: Locale): void {
  appI18n.global.locale.value = locale;
  document.documentElement.lang = locale;
}
