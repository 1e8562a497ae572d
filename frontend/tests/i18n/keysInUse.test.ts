// Every catalogue key the page names in its sources is in both languages: a
// key that is not shows on screen as the raw key. A key is any text in single
// quotes or backticks that starts with a section's name and a dot (t('…'),
// $t('…'), tables of keys), or the keypath="…" of <i18n-t>; a key built from a
// prefix (`graph.dateRange.${range}`) needs to name a group of messages, and
// one held as a prefix ('worktrees.remove' outside a t() call) may. Double
// quotes in templates hold expressions (review.target is the review store's),
// and the back end's error codes (stash.not_found) are snake_case, which no
// catalogue name is.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../../src');

type Tree = { [key: string]: string | Tree };

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return path === join(src, 'i18n') ? [] : sources(path);
    return /\.(ts|vue)$/.test(entry.name) ? [path] : [];
  });
}

/** What a dotted path names in a catalogue: a message, a group of messages, or nothing. */
function lookUp(tree: Tree, path: string): 'message' | 'group' | null {
  let node: string | Tree | undefined = tree;
  for (const name of path.split('.')) {
    if (typeof node !== 'object') return null;
    node = node[name];
  }
  if (node === undefined) return null;
  return typeof node === 'string' ? 'message' : 'group';
}

function keyPaths(tree: Tree, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keyPaths(value, `${prefix}${name}.`),
  );
}

/** Quoted texts that begin like a key and are not one. */
const notKeys = new Set(['settings.json']);

type Use = { file: string; key: string; names: 'message' | 'group' | 'either' };

function keysInUse(): Use[] {
  const sections = Object.keys(en).join('|');
  const key = `((?:${sections})(?:\\.[A-Za-z0-9-]+)+)`;
  // A whole key between matching quotes, or the fixed part of a template key; or the keypath of <i18n-t>.
  const quoted = new RegExp(`(\\bt\\(\\s*)?(['\`])${key}(?:\\2|(\\.)\\$\\{)`, 'g');
  const keypath = new RegExp(`keypath="${key}"`, 'g');
  const found: Use[] = [];
  for (const file of sources(src)) {
    const text = readFileSync(file, 'utf8');
    const at = relative(src, file);
    for (const [, call, , key, prefix] of text.matchAll(quoted)) {
      if (!notKeys.has(key!)) found.push({ file: at, key: key!, names: prefix ? 'group' : call ? 'message' : 'either' });
    }
    for (const [, key] of text.matchAll(keypath)) found.push({ file: at, key: key!, names: 'message' });
  }
  return found;
}

describe('catalogue keys in use', () => {
  const used = keysInUse();

  it('finds the keys the sources name, whose names hold no underscore', () => {
    expect(keyPaths(en as Tree).filter((path) => path.includes('_'))).toEqual([]);
    expect(used.length).toBeGreaterThan(1000);
    expect(used).toContainEqual({ file: join('screens', 'graph', 'FilterBar.vue'), key: 'graph.diffFromChip', names: 'message' });
    expect(used).toContainEqual(expect.objectContaining({ key: 'graph.dateRange', names: 'group' }));
    expect(used).toContainEqual(expect.objectContaining({ key: 'worktrees.remove', names: 'either' }));
  });

  it.each([
    ['en', en],
    ['es', es],
  ] as const)('are all in %s', (_language, catalogue) => {
    const missing = used
      .filter(({ key, names }) => {
        const found = lookUp(catalogue as Tree, key);
        return found === null || (names !== 'either' && found !== names);
      })
      .map(({ file, key, names }) => `${file}: ${key}${names === 'group' ? '.…' : ''}`);
    expect(missing).toEqual([]);
  });
});
