import { afterEach, describe, expect, it } from 'vitest';
import { appI18n, setActiveLocale, type Locale } from '../../src/i18n';
import { cancelledCommand, changesLine, hintsFor, operationText, type ChangesLineState } from '../../src/screens/frame/statusText';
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

describe("the changes view's line", () => {
  const lists: ChangesLineState = {
    operation: 'none',
    conflicts: 0,
    failed: null,
    readFailed: false,
    loading: false,
    empty: false,
    unstaged: 2,
    staged: 1,
    amending: null,
  };
  // A conflict that no operation holds is a stash pop that stopped on it: git lists it unstaged.
  it.each([
    [
      'a merge with conflicts',
      { operation: 'merge', conflicts: 2 },
      'merge in progress · 2 conflicts',
      'Sigue en curso la fusión · 2 conflictos',
    ],
    [
      'a rebase with one conflict',
      { operation: 'rebase', conflicts: 1 },
      'rebase in progress · 1 conflict',
      'Sigue en curso el rebase · 1 conflicto',
    ],
    ['a revert without conflicts', { operation: 'revert' }, 'revert in progress', 'Sigue en curso la reversión'],
    ['a conflict of a stash pop', { conflicts: 1, unstaged: 1, staged: 0 }, '1 unstaged, 0 staged', '1 sin preparar, 0 preparados'],
    ['a failed discard', { failed: { kind: 'discard', files: 3 } }, 'Discard failed for 3 files', 'Descartar falló en 3 archivos'],
    ['a failed commit', { failed: { kind: 'commit', files: 0 } }, 'Commit failed', 'Falló el commit'],
    [
      'an unreadable working tree',
      { readFailed: true, loading: true },
      "Couldn't read the working tree",
      'No se pudo leer el árbol de trabajo',
    ],
    ['lists being read', { loading: true }, 'Loading changes', 'Cargando cambios'],
    ['a clean working tree', { empty: true, unstaged: 0, staged: 0 }, 'Working tree clean', 'Árbol de trabajo limpio'],
    ['an amend', { amending: 'abc1234' }, '2 unstaged, 1 staged · amending abc1234', '2 sin preparar, 1 preparado · enmendando abc1234'],
  ] as const)('%s', async (_, state, english, spanish) => {
    const line = () => changesLine({ ...lists, ...state }, t);
    expect(line()).toBe(english);
    await setActiveLocale('es');
    expect(line()).toBe(spanish);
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
