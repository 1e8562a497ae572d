import { describe, expect, it } from 'vitest';
import {
  baseName,
  formatDateTime,
  formatNumber,
  homeRelative,
  isInsidePath,
  isValidBranchName,
  isWindowsPath,
  matchesQuery,
  wordFilter,
  moveBetweenRowActions,
  pathKey,
  relativeAge,
  relativeTo,
  remoteBranchParts,
  revisionName,
  samePath,
  shellQuote,
  shortHash,
  splitRepoPath,
} from '../../src/helpers';

const now = Date.UTC(2026, 0, 1);
const ago = (seconds: number) => now / 1000 - seconds;
const day = 86_400;

describe('relativeAge', () => {
  it.each([
    ['the future', ago(-100), 'now', 0],
    ['59 seconds', ago(59), 'now', 0],
    ['exactly 60 seconds', ago(60), 'minutes', 1],
    ['59 minutes', ago(59 * 60 + 59), 'minutes', 59],
    ['one hour', ago(3600), 'hours', 1],
    ['23 hours', ago(23 * 3600), 'hours', 23],
    ['6 days', ago(6 * day), 'days', 6],
    ['7 days', ago(7 * day), 'weeks', 1],
    ['29 days', ago(29 * day), 'weeks', 4],
    ['30 days', ago(30 * day), 'months', 1],
    ['364 days', ago(364 * day), 'months', 12],
    ['365 days', ago(365 * day), 'years', 1],
    ['a fraction of a second past a minute', ago(60.4), 'minutes', 1],
  ])('%s ago is %s %i', (_what, time, unit, n) => {
    expect(relativeAge(time, now)).toEqual({ unit, n });
  });
});

describe('formatting', () => {
  it('shortens hashes of either length to 7 characters', () => {
    expect(shortHash('0123456789abcdef'.repeat(4))).toBe('0123456');
    expect(shortHash('a'.repeat(40))).toHaveLength(7);
  });

  it('writes dates and numbers in the locale', () => {
    expect(formatNumber(1234567, 'en')).toBe('1,234,567');
    expect(formatNumber(1234567, 'es')).toBe('1.234.567');
    const time = Date.UTC(2026, 2, 5, 14, 30) / 1000;
    expect(formatDateTime(time, 'en')).toMatch(/2026/);
    expect(formatDateTime(time, 'en')).not.toBe(formatDateTime(time, 'es'));
  });
});

describe('paths', () => {
  it.each([
    ['C:\\Repos\\App\\', 'c:/repos/app'],
    ['/home/Me/app/', '/home/Me/app'],
    ['\\\\Server\\Share\\X', '//server/share/x'],
    ['relative/Path', 'relative/Path'],
  ])('pathKey(%s) is %s', (path, key) => {
    expect(pathKey(path)).toBe(key);
  });

  it.each([
    ['C:\\x', true],
    ['c:/x', true],
    ['\\\\server\\x', true],
    ['/home/me', false],
    ['1:/x', false],
  ])('isWindowsPath(%s) is %s', (path, windows) => {
    expect(isWindowsPath(path)).toBe(windows);
  });

  it('compares and nests paths by their keys', () => {
    expect(samePath('C:\\repos\\app', 'c:/Repos/App/')).toBe(true);
    expect(samePath('/home/Me', '/home/me')).toBe(false);
    expect(isInsidePath('C:\\repos', 'C:\\repos')).toBe(false);
    expect(isInsidePath('C:\\repos', 'C:\\repos\\app')).toBe(true);
    expect(isInsidePath('/a/b', '/a/bc')).toBe(false);
    expect(isInsidePath('/', '/a')).toBe(false);
  });

  it.each([
    ['/a/b/', 'b'],
    ['C:\\Repos\\App\\', 'App'],
    ['file', 'file'],
  ])('baseName(%s) is %s', (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it.each([
    ['src/lib/', { name: 'lib/', folder: 'src' }],
    ['src/lib/a.ts', { name: 'a.ts', folder: 'src/lib' }],
    ['a.ts', { name: 'a.ts', folder: '' }],
  ])('splitRepoPath(%s)', (path, parts) => {
    expect(splitRepoPath(path)).toEqual(parts);
  });

  it('relativeTo ignores letter case of the base and keeps the path case', () => {
    expect(relativeTo('C:\\Repos', 'c:\\repos\\App\\src')).toBe('App/src');
    expect(relativeTo('/a', '/b/c')).toBe('/b/c');
  });

  it.each([
    ['C:\\Users\\me\\code\\app', 'C:\\Users\\me', '~\\code\\app'],
    ['C:\\Users\\me', 'c:/users/me/', '~'],
    ['/home/me/code', '/home/me', '~/code'],
    // A home given with a trailing separator must not cut into the rest.
    ['/home/me/code', '/home/me/', '~/code'],
    ['/home/me/code', '/home/me//', '~/code'],
    ['C:\\Users\\me\\code', 'C:\\Users\\me\\', '~\\code'],
    ['/home/me/code/', '/home/me', '~/code'],
    ['/home/mex/code', '/home/me', '/home/mex/code'],
    ['/srv/x', '/home/me', '/srv/x'],
    ['/home/me/code', undefined, '/home/me/code'],
    ['/home/me/code', '', '/home/me/code'],
    ['/home/me/code', '/', '/home/me/code'],
  ])('homeRelative(%s, %s) is %s', (path, home, shown) => {
    expect(homeRelative(path, home)).toBe(shown);
  });
});

describe('shellQuote', () => {
  it.each([
    ['a/b-c.d', 'a/b-c.d'],
    ['user@host:1+2_x', 'user@host:1+2_x'],
    ["it's", "'it'\\''s'"],
    ['two words', "'two words'"],
    ['$HOME', "'$HOME'"],
    ['', "''"],
  ])('quotes %j as %s', (text, quoted) => {
    expect(shellQuote(text)).toBe(quoted);
  });
});

describe('isValidBranchName', () => {
  it.each(['feature/x-1', 'main', '  trimmed  ', 'v1.2', 'a@b'])('accepts %j', (name) => {
    expect(isValidBranchName(name)).toBe(true);
  });
  it.each([
    'feature/.x',
    'x.lock/y',
    'x.lock',
    'a//b',
    '@',
    '-x',
    'x@{1}',
    'a..b',
    'a b',
    'a~1',
    'a:b',
    'end/',
    'end.',
    '',
    '   ',
    'x'.repeat(201),
  ])('refuses %j', (name) => {
    expect(isValidBranchName(name)).toBe(false);
  });
});

describe('remoteBranchParts', () => {
  const remotes = [{ name: 'origin' }, { name: 'origin/team' }, { name: 'up' }];
  it.each([
    [
      { kind: 'remote-branch', name: 'origin/team/x' },
      { remote: 'origin/team', branch: 'x' },
    ],
    [
      { kind: 'remote-branch', name: 'origin/feature/y' },
      { remote: 'origin', branch: 'feature/y' },
    ],
    [{ kind: 'remote-branch', name: 'other/x' }, null],
    [{ kind: 'local-branch', name: 'origin/x' }, null],
  ] as const)('%j', (ref, parts) => {
    expect(remoteBranchParts(ref, remotes)).toEqual(parts);
  });
});

describe('revisionName', () => {
  const refs = [
    'HEAD',
    'refs/heads/main',
    'refs/heads/topic',
    'refs/tags/topic',
    'refs/heads/origin/main',
    'refs/remotes/origin/main',
    'refs/remotes/origin/HEAD',
    'refs/heads/origin',
    'refs/tags/v1',
    'refs/heads/stash',
    'refs/stash',
    'refs/heads/x',
    'refs/heads/heads/x',
    'refs/heads/cafe1234',
    'refs/heads/ORIG_HEAD',
  ].map((fullName) => ({ fullName }));
  it.each([
    ['a branch alone with its name', 'main', 'refs/heads/main', 'main'],
    ['a tag alone with its name', 'v1', 'refs/tags/v1', 'v1'],
    ['a branch beside a tag of its name', 'topic', 'refs/heads/topic', 'refs/heads/topic'],
    ['a tag beside a branch of its name', 'topic', 'refs/tags/topic', 'refs/tags/topic'],
    ['a remote branch beside a local one of its name', 'origin/main', 'refs/remotes/origin/main', 'refs/remotes/origin/main'],
    ["a branch named as a remote's HEAD resolves", 'origin', 'refs/heads/origin', 'refs/heads/origin'],
    ['a branch named as refs/stash', 'stash', 'refs/heads/stash', 'refs/heads/stash'],
    ['a branch another reads as heads/x', 'x', 'refs/heads/x', 'x'],
    ['a branch read as refs/heads/x', 'heads/x', 'refs/heads/heads/x', 'refs/heads/heads/x'],
    ['a branch that looks like a hash', 'cafe1234', 'refs/heads/cafe1234', 'refs/heads/cafe1234'],
    ['a branch that looks like a pseudo-ref', 'ORIG_HEAD', 'refs/heads/ORIG_HEAD', 'refs/heads/ORIG_HEAD'],
  ])('%s', (_, name, fullName, expected) => {
    expect(revisionName({ name, fullName }, refs)).toBe(expected);
  });
});

describe('matchesQuery', () => {
  it.each([
    ['Pin project', 'pin pro', true],
    ['Pin project', 'pro pin', false],
    ['Pin project', '  ', true],
    ['Pin project', 'PIN', true],
    ['aa', 'a a', true],
    ['a', 'a a', false],
  ])('%s / %s', (text, query, expected) => {
    expect(matchesQuery(text, query)).toBe(expected);
    expect(wordFilter([text], (each) => each)(query)).toEqual(expected ? [text] : []);
  });
});

describe('moveBetweenRowActions', () => {
  // A row whose actions are a, b (disabled) and c; d is a button that is no row action.
  function makeRow(): HTMLElement {
    const row = document.createElement('div');
    row.tabIndex = 0;
    row.innerHTML =
      '<button data-row-action id="a"></button><button data-row-action disabled id="b"></button>' +
      '<span>text</span><button data-row-action id="c"></button><button id="d"></button>';
    row.addEventListener('keydown', (event) => moveBetweenRowActions(event));
    document.body.replaceChildren(row);
    return row;
  }
  const focusedId = (row: HTMLElement) => (document.activeElement === row ? 'row' : (document.activeElement?.id ?? 'none'));

  it.each([
    ['row', 'ArrowRight', {}, 'a'],
    ['a', 'ArrowRight', {}, 'c'],
    ['c', 'ArrowRight', {}, 'c'],
    ['c', 'ArrowLeft', {}, 'a'],
    ['a', 'ArrowLeft', {}, 'row'],
    ['row', 'ArrowLeft', {}, 'row'],
    ['row', 'ArrowRight', { ctrlKey: true }, 'row'],
    ['a', 'ArrowRight', { altKey: true }, 'a'],
    ['a', 'ArrowLeft', { metaKey: true }, 'a'],
  ] as const)('from %s, %s %o focuses %s', (from, key, modifiers, expected) => {
    const row = makeRow();
    (from === 'row' ? row : row.querySelector<HTMLElement>(`#${from}`)!).focus();
    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers }));
    expect(focusedId(row)).toBe(expected);
  });
});
