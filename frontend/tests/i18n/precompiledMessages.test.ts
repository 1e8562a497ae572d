// The build's catalogues: every section file put through the build's plugin
// (vite/precompileMessages.ts) and read by vue-i18n as the built page reads it,
// with no message compiler, must say what the sources say with one.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseAst, transformWithOxc } from 'vite';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createI18n } from 'vue-i18n';
import { choosePluralForm } from '../../src/i18n';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';
import { precompileMessages } from '../../vite/precompileMessages';

type Tree = { [key: string]: unknown };

const locales = resolve(dirname(fileURLToPath(import.meta.url)), '../../src/i18n/locales');
const flag = globalThis as { __INTLIFY_DROP_MESSAGE_COMPILER__?: boolean };

/** The language's sections as the build's plugin leaves them, evaluated. */
async function builtCatalogue(locale: string): Promise<Tree> {
  const plugin = precompileMessages();
  const transform = plugin.transform as (this: unknown, code: string, id: string) => { code: string };
  const context = { parse: parseAst, error: (message: string) => expect.fail(message) };
  const catalogue: Tree = {};
  for (const file of readdirSync(join(locales, locale))) {
    const id = join(locales, locale, file);
    const { code } = await transformWithOxc(readFileSync(id, 'utf8'), id);
    const built = transform.call(context, code, id).code;
    const [, name] = /^export const (\w+) =/m.exec(built)!;
    catalogue[name!] = new Function(built.replace(/^export const \w+ =/m, 'return'))();
  }
  return catalogue;
}

function leafKeys(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : leafKeys(value as Tree, `${prefix}${name}.`),
  );
}

type Translate = (key: string, named: Record<string, unknown>, plural: number) => string;
const translator = (locale: string, catalogue: Tree): Translate => {
  const options = { legacy: false, locale, messages: { [locale]: catalogue }, pluralRules: { [locale]: choosePluralForm } };
  return (createI18n(options as never).global as unknown as { t: Translate }).t;
};

describe.each([
  ['en', en],
  ['es', es],
])('the %s catalogue built', (locale, source) => {
  let built: Tree;
  beforeAll(async () => {
    built = await builtCatalogue(locale);
  });
  afterAll(() => {
    flag.__INTLIFY_DROP_MESSAGE_COMPILER__ = false;
    vi.restoreAllMocks();
  });

  it('reads as its source for every message, count and placeholder', () => {
    const keys = leafKeys(source as unknown as Tree);
    const cases = keys.flatMap((key) =>
      [1, 2].map((count) => {
        const message = key.split('.').reduce<unknown>((tree, name) => (tree as Tree)[name], source) as string;
        const names = Object.fromEntries([...message.matchAll(/\{(\w+)\}/g)].map(([, name]) => [name, `<${name}>`]));
        return { key, count, named: { ...names, n: count } };
      }),
    );
    flag.__INTLIFY_DROP_MESSAGE_COMPILER__ = false;
    const sourceT = translator(locale, source as unknown as Tree);
    const expected = cases.map(({ key, count, named }) => sourceT(key, named, count));
    // Without the compiler the runtime says so of every plain text, which it returns as it is.
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    flag.__INTLIFY_DROP_MESSAGE_COMPILER__ = true;
    const builtT = translator(locale, built);
    const seen = cases.map(({ key, count, named }) => builtT(key, named, count));
    expect(seen).toEqual(expected);
  });
});
