import { describe, expect, it } from 'vitest';
import { AppError, errorMessageKey } from '../../src/bridge';
import { appI18n, setActiveLocale } from '../../src/i18n';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';

const catalogues = { en, es };

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [[prefix + name, value] as [string, string]] : leaves(value, `${prefix}${name}.`),
  );
}

// A name counts once: a Spanish plural may repeat what a one-form English text names once.
const placeholders = (text: string) => [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
const forms = (text: string) => text.split(' | ').length;

describe('message catalogues', () => {
  const en = leaves(catalogues.en);
  const es = leaves(catalogues.es);

  it('hold the same key paths in the same order', () => {
    expect(es.map(([key]) => key)).toEqual(en.map(([key]) => key));
  });

  it('use the same placeholders, never an empty message, and no more plural forms than Spanish', () => {
    const spanish = new Map(es);
    for (const [key, text] of en) {
      const other = spanish.get(key)!;
      expect(text, key).not.toBe('');
      expect(other, key).not.toBe('');
      expect(placeholders(other), key).toEqual(placeholders(text));
      expect(forms(text), key).toBeLessThanOrEqual(2);
      expect(forms(other), key).toBeGreaterThanOrEqual(forms(text));
      expect(forms(other), key).toBeLessThanOrEqual(2);
    }
  });

  it.each(['en', 'es'] as const)('resolve every error key in %s with its parameters', async (locale) => {
    await setActiveLocale(locale);
    expect(document.documentElement.lang).toBe(locale);
    const codes = ['repo.not_found', 'external.not_found', 'index.folder', 'git.cli_failed', 'conflict.gone', 'other'];
    for (const code of codes) {
      const { key, params } = errorMessageKey(new AppError(code, 'MSG', 'DETAIL'), 'PATH');
      const text = appI18n.global.t(key, params);
      expect(text, key).not.toBe(key);
      expect(text, key).not.toMatch(/[{}]/);
    }
    const lock = errorMessageKey(new AppError('git.cli_failed', 'MSG', '.git/index.lock exists'));
    expect(appI18n.global.t(lock.key, lock.params)).toContain('index.lock');
    await setActiveLocale('en');
  });

  it('shows the English texts', async () => {
    await setActiveLocale('en');
    const t = appI18n.global.t;
    expect(t('errors.repoNotFound', { path: '/r', message: '' })).toBe(
      "Couldn't open /r. The folder was removed or is no longer a Git repository.",
    );
    expect(t('errors.generic', { path: '', message: 'plain text' })).toBe('plain text');
    expect(t('no.such.key')).toBe('no.such.key');
  });
});
