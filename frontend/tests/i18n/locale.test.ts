import { afterEach, describe, expect, it } from 'vitest';
import { relativeAge } from '../../src/helpers';
import { appI18n, choosePluralForm, setActiveLocale } from '../../src/i18n';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';

const catalogues = { en, es };

type Tree = { [key: string]: string | Tree };
const leafCount = (tree: Tree): number =>
  Object.values(tree).reduce((n, value) => n + (typeof value === 'string' ? 1 : leafCount(value)), 0);

const t = appI18n.global.t;

afterEach(() => setActiveLocale('en'));

describe('sections of the core', () => {
  it.each([
    ['diffStat', 3],
    ['statusLetter', 12],
    ['date', 7],
    ['operations', 57],
    ['errors', 21],
    ['dateLong', 7],
  ])('%s holds %i messages', (section, count) => {
    expect(leafCount((catalogues.en as unknown as Tree)[section] as Tree)).toBe(count);
  });

  it('name the operation labels the stores use, in order', () => {
    const labels = Object.entries(catalogues.en.operations).flatMap(([name, value]) =>
      typeof value === 'string' ? [name] : Object.keys(value).map((kind) => `${name}.${kind}`),
    );
    expect(labels.join(' ')).toBe(
      'opening loadingHistory loadingDiff scanning computingDiff comparing readingWorktrees addingWorktree ' +
        'removingWorktree checkingWorktrees readingChanges staging unstaging discarding committing switching ' +
        'stashing creatingBranch renamingBranch deletingBranch cleaningUp merging rebasing resetting undoingCommit ' +
        'redoingCommit cherryPicking reverting tagging deletingTag settingUpstream continuing skipping aborting ' +
        'markingResolved takingSide restoringConflict addingRemote removingRemote fetching fetchingPrune pulling ' +
        'pullingRebase pushing applyingStash poppingStash droppingStash downloadingUpdate bulk.fetch bulk.pull ' +
        'bulk.push bulk.switch bulk.create readingRepositories lookingUp pushingTag deletingOnRemote',
    );
    expect(t('operations.downloadingUpdate', { version: '1.2.0' })).toBe('Downloading Talvoru 1.2.0');
  });

  it('writes the minus sign of removed lines as U+2212', () => {
    expect(t('diffStat.removed', { n: 4 })).toBe('\u22124');
  });
});

describe('plural forms', () => {
  it.each([
    [0, 1],
    [1, 0],
    [-1, 0],
    [2, 1],
    [0.5, 1],
  ])('a count of %s takes form %i of two', (count, form) => {
    expect(choosePluralForm(count, 2)).toBe(form);
  });

  it('uses a single form for every count', () => {
    expect(choosePluralForm(5, 1)).toBe(0);
  });

  it.each([
    ['en', 1, '1 day ago'],
    ['en', 0, '0 days ago'],
    ['en', 5, '5 days ago'],
    ['es', 1, 'hace 1 día'],
    ['es', 3, 'hace 3 días'],
  ] as const)('dateLong.days in %s with the count %i is %s', async (locale, n, text) => {
    await setActiveLocale(locale);
    expect(t('dateLong.days', n)).toBe(text);
  });

  it.each([
    ['months', 1, 'hace 1 mes'],
    ['months', 11, 'hace 11 meses'],
    ['years', 1, 'hace 1 año'],
    ['years', 17, 'hace 17 años'],
  ] as const)('the Spanish short date.%s with the named n %i is %s', async (unit, n, text) => {
    await setActiveLocale('es');
    expect(t(`date.${unit}`, { n })).toBe(text);
  });

  it('names a command with one Spanish word, never "orden" beside "comando"', () => {
    const texts = (tree: Tree): string[] => Object.values(tree).flatMap((value) => (typeof value === 'string' ? [value] : texts(value)));
    const spanish = texts(catalogues.es as unknown as Tree);
    // "orden" also means order ("en este orden"): only the command's forms with their article count.
    expect(spanish.filter((text) => /\b(la|una|las|unas) (orden|órdenes)\b|\bórdenes\b/i.test(text))).toEqual([]);
    expect(spanish.filter((text) => /\bcomandos?\b/i.test(text)).length).toBeGreaterThan(5);
  });

  it('chooses by the named n when no count is passed', () => {
    expect(t('operations.readingRepositories', { n: 1 })).toBe('Reading 1 repository');
    expect(t('operations.readingRepositories', { n: 12 })).toBe('Reading 12 repositories');
    expect(t('date.days', { n: 3 })).toBe('3d ago');
  });

  it('writes an age with the unit relativeAge gives', () => {
    const now = Date.UTC(2026, 0, 1);
    const age = relativeAge(now / 1000 - 5 * 60, now);
    expect(t(`date.${age.unit}`, { n: age.n })).toBe('5m ago');
    expect(t(`dateLong.${age.unit}`, age.n)).toBe('5 minutes ago');
    expect(t('dateLong.now')).toBe('just now');
  });
});

describe('locale', () => {
  it('reaches Spanish through the locale "es" and marks the page', async () => {
    await setActiveLocale('es');
    expect(document.documentElement.lang).toBe('es');
    expect(t('errors.cancelled')).toBe('La operación se canceló.');
    expect(t('operations.pulling', { branch: 'main', remote: 'origin' })).toBe('Integrando main desde origin');
    await setActiveLocale('en');
    expect(document.documentElement.lang).toBe('en');
    expect(t('errors.cancelled')).toBe('The operation was cancelled.');
  });

  it('finds every key in Spanish itself, never through the fallback', async () => {
    await setActiveLocale('es');
    const keys = (tree: Tree, prefix = ''): string[] =>
      Object.entries(tree).flatMap(([name, value]) => (typeof value === 'string' ? [prefix + name] : keys(value, `${prefix}${name}.`)));
    for (const key of keys(catalogues.en as unknown as Tree)) expect(appI18n.global.te(key, 'es'), key).toBe(true);
  });

  it('shows a key that no catalogue has as its path', () => {
    expect(t('project.skip.no-such-reason')).toBe('project.skip.no-such-reason');
  });
});
