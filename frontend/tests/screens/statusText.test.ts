import { afterEach, describe, expect, it } from 'vitest';
import { appI18n, setActiveLocale, type Locale } from '../../src/i18n';
import { cancelledCommand, hintsFor, operationText } from '../../src/screens/frame/statusText';
import { readingLabel, writeLabels } from '../../src/stores/changes/model';
import type { OperationEntry } from '../../src/stores/operations';
import { en } from '../../src/i18n/en';
import { es } from '../../src/i18n/es';

const catalogues = { en, es };

const t = (key: string, named: Record<string, unknown>, plural: number) => appI18n.global.t(key, named, plural);
afterEach(() => setActiveLocale('en'));

// Every label a store hands to the operations store, as the stores pass it.
const storeLabels = [
  ...Object.values(writeLabels),
  readingLabel,
  'opening',
  'loadingHistory',
  'loadingDiff',
  'scanning',
  'computingDiff',
  'comparing',
  'lookingUp',
  'readingWorktrees',
  'checkingWorktrees',
  'addingWorktree',
  'removingWorktree',
  'deletingBranch',
  'switching',
  'stashing',
  'creatingBranch',
  'renamingBranch',
  'merging',
  'rebasing',
  'cherryPicking',
  'reverting',
  'resetting',
  'tagging',
  'deletingTag',
  'settingUpstream',
  'undoingCommit',
  'redoingCommit',
  'cleaningUp',
  'continuing',
  'skipping',
  'aborting',
  'markingResolved',
  'takingSide',
  'restoringConflict',
  'addingRemote',
  'removingRemote',
  'fetching',
  'fetchingPrune',
  'pulling',
  'pullingRebase',
  'pushing',
  'pushingTag',
  'deletingOnRemote',
  'applyingStash',
  'poppingStash',
  'droppingStash',
  'downloadingUpdate',
  'bulk.fetch',
  'bulk.pull',
  'bulk.push',
  'bulk.switch',
  'bulk.create',
  'readingRepositories',
];

const params = {
  name: 'alpha',
  hash: 'abc1234',
  folder: '/home/me/src',
  target: 'main',
  a: 'main',
  b: 'topic',
  remote: 'origin',
  branch: 'main',
  tag: 'v1',
  version: '1.2.0',
  done: '1',
  total: '3',
  n: '2',
};
const messageOf = (locale: Locale, label: string): unknown =>
  label.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], catalogues[locale].operations);

describe('the running operation in the status bar', () => {
  it.each(storeLabels.flatMap((label) => (['en', 'es'] as const).map((locale) => [label, locale] as const)))(
    '%s renders its own %s message',
    async (label, locale) => {
      await setActiveLocale(locale);
      expect(typeof messageOf(locale, label)).toBe('string');
      const text = operationText({ opId: 'x', label, params, total: 2, done: 0, startedAt: 0 }, {}, t, '/home/me');
      expect(text).not.toMatch(/operations\.|[{}]/);
      expect(text.length).toBeGreaterThan(3);
    },
  );

  it('fills the defaults under the own parameters, shortens the home folder and adds the detail', () => {
    const entry: OperationEntry = {
      opId: 'x',
      label: 'scanning',
      params: { folder: '/home/me/src' },
      detail: 'remote: counting',
      startedAt: 0,
    };
    expect(operationText(entry, { folder: '/elsewhere' }, t, '/home/me')).toBe('Scanning ~/src · remote: counting');
    expect(operationText({ opId: 'y', label: 'opening', startedAt: 0 }, { name: 'alpha' }, t, null)).toBe('Opening alpha');
    expect(operationText({ opId: 'z', label: 'checkingWorktrees', total: 1, done: 0, startedAt: 0 }, {}, t, null)).toBe(
      'Checking 1 worktree for changes',
    );
  });

  it.each([
    ['en', 'fetching', 'Fetching'],
    ['en', 'fetchingPrune', 'Fetching and pruning'],
    ['es', 'fetching', 'Trayendo'],
    ['es', 'fetchingPrune', 'Trayendo y podando'],
  ] as const)('reads a fetch of every remote, whose name is empty, without a dangling word (%s %s)', async (locale, label, expected) => {
    await setActiveLocale(locale);
    expect(operationText({ opId: 'x', label, params: { remote: '' }, startedAt: 0 }, {}, t, null)).toBe(expected);
  });

  it('names the network command Escape stops, and none for other work', () => {
    expect(['pushing', 'pushingTag', 'pulling', 'pullingRebase', 'fetching', 'fetchingPrune', 'cleaningUp'].map(cancelledCommand)).toEqual([
      'push',
      'push',
      'pull',
      'pull',
      'fetch',
      'fetch',
      null,
    ]);
  });
});

describe('the status bar hints', () => {
  const shown = (situation: Parameters<typeof hintsFor>[0], amend = false) =>
    hintsFor(situation, amend).map((hint) => `${hint.action ?? hint.keyWord ?? hint.keys} ${hint.word}`);

  it.each([
    ['cancellable', false, ['palette commands']],
    ['overview', false, ['j/k repositoryRows', 'spaceKey select', '↵ open', 'palette commands']],
    ['projectChanges', true, ['j/k files', 'stage-file stage', 'commit amend']],
    ['projectClean', false, ['graph-focus graph', 'palette commands']],
    ['review', false, ['j/k files', 'n/p hunks', 'r markReviewed']],
    ['compare', false, ['j/k commits', '↵ review', 'palette commands']],
    ['worktrees', false, ['j/k worktrees', '↵ open', 'palette commands']],
    ['settings', false, ['j/k fields', '↵ edit', 'palette commands']],
    ['conflicts', false, ['j/k files', 'mark-resolved markResolved', 'palette commands']],
    ['changesEmpty', false, ['graph-focus graph', 'palette commands']],
    ['changes', false, ['j/k files', 'stage-file stage', 'commit commit']],
    ['graph', false, ['j/k commits', '↵ review', 'palette commands']],
    ['closed', false, ['↵ open', 'palette commands']],
  ] as const)('%s', (situation, amend, expected) => {
    expect(shown(situation, amend)).toEqual(expected);
    for (const hint of hintsFor(situation, amend))
      expect(typeof (catalogues.en.statusBar as Record<string, unknown>)[hint.word]).toBe('string');
  });
});
