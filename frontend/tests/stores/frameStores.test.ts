import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import { patchedRefs, useRepoStore } from '../../src/stores/repo';
import { startSettings, useSettingsStore } from '../../src/stores/settings';
import { useTabsStore } from '../../src/stores/tabs';
import { toastLifetimeMs, useToastsStore } from '../../src/stores/toasts';
import type { Ref } from '../../src/schemas';
import { installFakeShell, type FakeShell } from '../support/fakeShell';
import { installFakeStorePlugin } from '../support/fakeStorePlugin';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
});

const ref = (name: string, kind: Ref['kind'], target: string, extra: Partial<Ref> = {}): Ref => ({
  name,
  fullName: kind === 'stash' ? `refs/${name}` : `refs/heads/${name}`,
  kind,
  target,
  isCurrent: false,
  upstream: null,
  ahead: null,
  behind: null,
  worktree: null,
  message: null,
  committedAt: null,
  ...extra,
});

describe('toasts', () => {
  it('closes info and success after 6 s; errors and sticky ones stay', () => {
    vi.useFakeTimers();
    try {
      const toasts = useToastsStore();
      toasts.push({ kind: 'info', message: 'i' });
      toasts.push({ kind: 'success', message: 's' });
      toasts.push({ kind: 'error', message: 'e' });
      toasts.push({ kind: 'info', message: 'pinned', sticky: true });
      vi.advanceTimersByTime(toastLifetimeMs - 1);
      expect(toasts.toasts).toHaveLength(4);
      vi.advanceTimersByTime(1);
      expect(toasts.toasts.map((toast) => toast.message)).toEqual(['e', 'pinned']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('repo store', () => {
  const opened = (root: string) => ({ root, commonDir: `${root}/.git`, currentBranch: 'main', detached: false, isLinkedWorktree: false });

  it('closes A in the back end when B is opened while A still opens, and keeps B', async () => {
    const answers = new Map<string, (value: unknown) => void>();
    shell.on('open_repository', (args) => new Promise((resolve) => answers.set(args.path as string, resolve)));
    shell.on('list_refs', () => [ref('main', 'local-branch', 'a', { isCurrent: true })]);
    shell.on('close_repository', () => true);
    const repo = useRepoStore();
    const a = repo.open('/r/a');
    const b = repo.open('/r/b');
    answers.get('/r/b')!(opened('/r/b'));
    await b;
    answers.get('/r/a')!(opened('/r/a'));
    await a;
    expect(repo.state.kind).toBe('ready');
    expect(repo.root).toBe('/r/b');
    expect(shell.callsOf('close_repository')).toEqual([{ root: '/r/a' }]);
  });

  it('does not close the repository when the same path opens twice in a row', async () => {
    shell.on('open_repository', (args) => opened(args.path as string));
    shell.on('list_refs', () => []);
    shell.on('close_repository', () => true);
    const repo = useRepoStore();
    await Promise.all([repo.open('/r/a'), repo.open('/r/a')]);
    expect(repo.root).toBe('/r/a');
    expect(shell.callsOf('close_repository')).toEqual([]);
  });

  it.each([
    { case: 'left closed', reopen: false, asks: 1 },
    { case: 'another opened within the second', reopen: true, asks: 0 },
  ])('asks the page to give memory back a second after a close: $case', async ({ reopen, asks }) => {
    shell.on('open_repository', (args) => opened(args.path as string));
    shell.on('list_refs', () => []);
    shell.on('close_repository', () => true);
    shell.on('plugin:webview|release_memory', () => null);
    vi.useFakeTimers();
    try {
      const repo = useRepoStore();
      await repo.open('/r/a');
      await repo.close();
      if (reopen) await repo.open('/r/b');
      await vi.advanceTimersByTimeAsync(999);
      expect(shell.callsOf('plugin:webview|release_memory')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(shell.callsOf('plugin:webview|release_memory')).toHaveLength(asks);
    } finally {
      vi.useRealTimers();
    }
  });

  it('follows the branch of a reference read and keeps the old list when a read fails', async () => {
    let refs: unknown = [ref('main', 'local-branch', 'a', { isCurrent: true })];
    shell.on('open_repository', () => opened('/r/a'));
    shell.on('list_refs', () => {
      if (refs instanceof Error) throw { code: 'git.cli_failed', message: 'no' };
      return refs;
    });
    const repo = useRepoStore();
    await repo.open('/r/a');
    refs = [ref('main', 'local-branch', 'a'), ref('new', 'local-branch', 'a', { isCurrent: true })];
    await repo.refreshRefs();
    expect(repo.repo?.currentBranch).toBe('new');
    refs = new Error();
    await repo.refreshRefs();
    expect(repo.refs.map((entry) => entry.name)).toEqual(['main', 'new']);
    expect(repo.refsError?.code).toBe('git.cli_failed');
  });

  it('drops the second of three stashes and renumbers the third', () => {
    const stashes = [0, 1, 2].map((n) => ref(`stash@{${n}}`, 'stash', `h${n}`));
    const after = patchedRefs(stashes, { kind: 'drop-stash', hash: 'h1' });
    expect(after.map((entry) => [entry.name, entry.fullName, entry.target])).toEqual([
      ['stash@{0}', 'refs/stash@{0}', 'h0'],
      ['stash@{1}', 'refs/stash@{1}', 'h2'],
    ]);
    expect(patchedRefs(stashes, { kind: 'drop-stash', hash: 'elsewhere' })).toEqual(stashes);
  });
});

describe('tabs store', () => {
  const side = (rev: string) => ({ kind: 'revision' as const, rev, label: rev });

  it('keeps the active tab across settings writes and restores it once at start-up', async () => {
    installFakeStorePlugin(shell, {
      activeProject: 7,
      tabs: {
        '7': {
          comparisons: [
            { a: side('a'), b: side('b') },
            { a: side('a'), b: side('c') },
          ],
          active: 2,
        },
      },
    });
    const settings = useSettingsStore();
    await startSettings(settings);
    const tabs = useTabsStore();
    expect(tabs.activeIndex).toBe(2);
    tabs.step(1);
    expect(tabs.activeIndex).toBe(0);
    await settings.update('zoom', 110);
    await nextTick();
    tabs.step(-1);
    expect(tabs.activeIndex).toBe(2);
    // The project changes right after a tab change, before the store has written it.
    await settings.update('activeProject', 8);
    await nextTick();
    expect(tabs.comparisons).toEqual([]);
    expect(Object.keys(settings.values.tabs)).toEqual(['7']);
    await settings.update('activeProject', 7);
    await nextTick();
    expect([tabs.comparisons.length, tabs.activeIndex]).toEqual([2, 0]);
  });

  it('activates an existing pair by its revisions and closes to the left', () => {
    const tabs = useTabsStore();
    tabs.openComparison(side('a'), side('b'));
    tabs.openComparison(side('a'), side('c'));
    tabs.openComparison({ ...side('a'), label: 'other' }, side('b'));
    expect([tabs.comparisons.length, tabs.activeIndex]).toEqual([2, 1]);
    tabs.showIndex(2);
    tabs.close(tabs.active!.id);
    expect(tabs.activeIndex).toBe(1);
    tabs.close(tabs.active!.id);
    expect(tabs.activeIndex).toBe(0);
  });
});
