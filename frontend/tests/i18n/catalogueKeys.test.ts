// Both languages hold the same keys, and every agreed key is there (or listed
// as held under a name of its own).
import { describe, expect, it } from 'vitest';
import agreed from './catalogue-keys.json';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';

const catalogues = { en, es };

type Tree = { [key: string]: string | Tree };

const keyPaths = (tree: Tree, prefix = ''): string[] =>
  Object.entries(tree).flatMap(([name, value]) => (typeof value === 'string' ? [prefix + name] : keyPaths(value, `${prefix}${name}.`)));

const sections: Record<string, string[]> = agreed.sections;
const namedOtherwise: Record<string, string[]> = agreed.namedOtherwise;
const held = {
  en: new Set(keyPaths(catalogues.en as Tree)),
  es: new Set(keyPaths(catalogues.es as Tree)),
};

describe('catalogue keys', () => {
  it.each([
    ['en', 'es'],
    ['es', 'en'],
  ] as const)('every key of %s is in %s', (from, to) => {
    expect([...held[from]].filter((key) => !held[to].has(key))).toEqual([]);
  });

  it.each(Object.keys(sections))('section %s holds its agreed keys in both languages', (section) => {
    const elsewhere = new Set(namedOtherwise[section] ?? []);
    for (const language of ['en', 'es'] as const) {
      const missing = sections[section]!.map((key) => `${section}.${key}`).filter((path) => !held[language].has(path));
      expect(missing, language).toEqual([...elsewhere].map((key) => `${section}.${key}`));
    }
  });
});
