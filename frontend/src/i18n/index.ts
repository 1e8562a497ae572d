import { createI18n } from 'vue-i18n';
import { en } from './en';
import { es } from './es';

export type Locale = 'en' | 'es';

export const catalogues = { en, es } as const;

/**
 * Two forms, singular first: the singular only when the count is 1 or -1,
 * so 0 takes the plural ("0 matches") in both languages.
 */
export function choosePluralForm(choice: number, formCount: number): number {
  if (formCount < 2) return 0;
  return Math.abs(choice) === 1 ? 0 : 1;
}

export const appI18n = createI18n({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  messages: catalogues,
  pluralRules: { en: choosePluralForm, es: choosePluralForm },
});

/** Switches the interface language; storing the choice is the caller's business. */
export function setActiveLocale(locale: Locale): void {
  appI18n.global.locale.value = locale;
  document.documentElement.lang = locale;
}
