import { createI18n } from 'vue-i18n';
import { en, type MessageCatalogue } from './en';

export type Locale = 'en' | 'es';

// English is the reference and the fallback, so it comes with the page; the
// other catalogues are chunks loaded when their language is chosen.
const others: Record<Exclude<Locale, 'en'>, () => Promise<MessageCatalogue>> = {
  es: () => import('./es').then((module) => module.es),
};

/**
 * Two forms, singular first: the singular only when the count is 1 or -1,
 * so 0 takes the plural ("0 matches") in both languages.
 */
export function choosePluralForm(choice: number, formCount: number): number {
  if (formCount < 2) return 0;
  return Math.abs(choice) === 1 ? 0 : 1;
}

export const appI18n = createI18n<[MessageCatalogue], Locale, false>({
  legacy: false,
  locale: 'en',
  fallbackLocale: 'en',
  // The others join through setLocaleMessage when chosen.
  messages: { en } as Record<Locale, MessageCatalogue>,
  pluralRules: { en: choosePluralForm, es: choosePluralForm },
});

/** Switches the interface language once its catalogue is in; storing the choice is the caller's business. */
export async function setActiveLocale(locale: Locale): Promise<void> {
  const global = appI18n.global;
  if (locale !== 'en' && !global.availableLocales.includes(locale)) {
    global.setLocaleMessage(locale, await others[locale]());
  }
  global.locale.value = locale;
  document.documentElement.lang = locale;
}
