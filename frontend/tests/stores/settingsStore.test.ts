import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadSettingsFile } from '../../src/bridge';
import { appI18n } from '../../src/i18n';
import { defaultSettings, memorySettingsStore, startSettings, useSettingsStore, type SettingsStore } from '../../src/stores/settings';
import { installFakeShell, type FakeShell } from '../support/fakeShell';
import { installFakeStorePlugin, type FakeStorePlugin } from '../support/fakeStorePlugin';

// The Spanish catalogue is a lazy chunk: transformed here, outside the cases'
// own time limit, which a loaded machine's first transform of it can pass.
beforeAll(async () => {
  await import('../../src/i18n/es');
}, 60_000);

let shell: FakeShell;
let store: SettingsStore;

beforeEach(() => {
  setActivePinia(createPinia());
  shell = installFakeShell();
  store = useSettingsStore();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function loadFrom(file: Record<string, unknown>): Promise<FakeStorePlugin> {
  const plugin = installFakeStorePlugin(shell, file);
  await store.init(await loadSettingsFile(), 'linux');
  return plugin;
}

const pair = {
  a: { kind: 'revision', rev: 'main', label: 'main' },
  b: { kind: 'revision', rev: 'topic', label: 'topic' },
};
const defaults = defaultSettings('linux');

describe('loading settings.json', () => {
  it('takes valid keys, defaults the others, and writes nothing', async () => {
    const plugin = await loadFrom({
      zoom: 105,
      locale: 'es',
      shortcuts: { palette: 'mod+k', find: 'x'.repeat(41) },
      paneSizes: { sidebar: 300, detail: null, files: 200 },
      columnWidths: { worktrees: { path: 1, branch: 2, state: 3, ahead: 4 }, other: 1 },
      maxDepth: 'deep',
      futureKey: { kept: true },
    });
    expect(store.loaded).toBe(true);
    expect(store.values).toMatchObject({
      zoom: 100,
      locale: 'es',
      shortcuts: {},
      paneSizes: defaults.paneSizes,
      columnWidths: { worktrees: { path: 1, branch: 2, state: 3, ahead: 4 } },
      maxDepth: 2,
    });
    expect(plugin.saves).toBe(0);
    expect(plugin.file.zoom).toBe(105);
    expect(plugin.file.futureKey).toEqual({ kept: true });
  });

  it('keeps a bad value in the file until that key is written, and never drops unknown keys', async () => {
    vi.useFakeTimers();
    const plugin = await loadFrom({ zoom: 105, futureKey: 1 });
    void store.update('zoom', 125);
    await vi.advanceTimersByTimeAsync(200);
    expect(plugin.file).toEqual({ zoom: 125, futureKey: 1 });
  });

  it('loads the defaults from a file of the wrong shape, and writes it whole on the next change', async () => {
    vi.useFakeTimers();
    const plugin = await loadFrom({ terminalCommand: 3, paneSizes: 'wide', tabs: [], locale: null });
    expect(store.values).toEqual(defaults);
    void store.update('diffWrap', true);
    await vi.advanceTimersByTimeAsync(200);
    expect(plugin.file.diffWrap).toBe(true);
    expect(plugin.saves).toBe(1);
  });

  it('runs on the defaults in memory when the file cannot be read', async () => {
    const plugin = installFakeStorePlugin(shell, { zoom: 150 });
    plugin.failing.add('entries');
    await store.init(await loadFileOrMemory(), 'linux');
    expect(store.loaded).toBe(true);
    expect(store.values.zoom).toBe(100);
    plugin.failing.clear();
    vi.useFakeTimers();
    const written = store.update('zoom', 90);
    await vi.advanceTimersByTimeAsync(200);
    await written;
    expect(store.values.zoom).toBe(90);
    expect(shell.callsOf('plugin:store|set')).toEqual([]);
    expect(plugin.file).toEqual({ zoom: 150 });
  });

  it('startSettings falls back to memory when the file cannot be opened, then applies the locale', async () => {
    const plugin = installFakeStorePlugin(shell, { locale: 'es' });
    plugin.failing.add('load');
    await startSettings(store);
    expect(store.loaded).toBe(true);
    expect(store.values.locale).toBe('en');
    expect(document.documentElement.lang).toBe('en');

    setActivePinia(createPinia());
    const second = useSettingsStore();
    plugin.failing.clear();
    await startSettings(second);
    expect(second.values.locale).toBe('es');
    expect(appI18n.global.locale.value).toBe('es');
    expect(document.documentElement.lang).toBe('es');
    await startSettings(store); // back to English for the other suites
  });
});

async function loadFileOrMemory() {
  return loadSettingsFile().catch(() => memorySettingsStore());
}

describe('older keys', () => {
  it.each([
    ['project', 'overview'],
    ['folder', 'changes'],
  ])('a stored layoutMode %s loads as %s and is written back at once', async (old, now) => {
    const plugin = await loadFrom({ layoutMode: old, lastRepository: '/r' });
    expect(store.values.layoutMode).toBe(now);
    expect(plugin.file.layoutMode).toBe(now);
    expect(plugin.saves).toBe(1);
    expect(store.legacy).toEqual({ scanRoots: [], lastRepository: '/r', folderView: null, layoutMode: old });
  });

  it('turns a comparison of the compare view into a tab of the active project', async () => {
    const plugin = await loadFrom({ layoutMode: 'compare', compare: pair, activeProject: 7 });
    expect(store.values.layoutMode).toBe('graph');
    expect(store.values.tabs).toEqual({ '7': { comparisons: [pair], active: 1 } });
    expect(plugin.file).toEqual({
      layoutMode: 'graph',
      activeProject: 7,
      tabs: { '7': { comparisons: [pair], active: 1 } },
    });
    expect(store.legacy).toBeNull();
  });

  it('keeps the tabs a project already has', async () => {
    const tabs = { '7': { comparisons: [], active: 0 } };
    const plugin = await loadFrom({ layoutMode: 'compare', compare: pair, activeProject: 7, tabs });
    expect(store.values.tabs).toEqual(tabs);
    expect(plugin.file).not.toHaveProperty('compare');
  });

  it('drops a compare key of no use and saves, changing nothing else', async () => {
    const plugin = await loadFrom({ layoutMode: 'graph', compare: pair, zoom: 90 });
    expect(plugin.file).toEqual({ layoutMode: 'graph', zoom: 90 });
    expect(plugin.saves).toBe(1);
    expect(store.values.tabs).toEqual({});
  });

  it('drops an invalid comparison without making a tab', async () => {
    const plugin = await loadFrom({ layoutMode: 'compare', compare: { a: 1 }, activeProject: 7 });
    expect(store.values.tabs).toEqual({});
    expect(plugin.file).toEqual({ layoutMode: 'graph', activeProject: 7 });
  });

  it('reads the legacy record, giving broken fields their empty value', async () => {
    await loadFrom({ scanRoots: ['/a', ''], lastRepository: 3, folderView: '/f' });
    expect(store.legacy).toEqual({ scanRoots: [], lastRepository: null, folderView: '/f', layoutMode: null });
  });

  it('counts projectTab alone as legacy, and dropLegacy removes the four keys', async () => {
    const plugin = await loadFrom({ projectTab: 'x', scanRoots: ['/a'], zoom: 90 });
    expect(store.legacy).toEqual({ scanRoots: ['/a'], lastRepository: null, folderView: null, layoutMode: null });
    await store.dropLegacy();
    expect(store.legacy).toBeNull();
    expect(plugin.file).toEqual({ zoom: 90 });
  });

  it('keeps the old main view in the legacy record even without the four keys', async () => {
    await loadFrom({ layoutMode: 'folder' });
    expect(store.legacy).toEqual({ scanRoots: [], lastRepository: null, folderView: null, layoutMode: 'folder' });
  });

  it('has no legacy record without older keys', async () => {
    await loadFrom({ zoom: 90 });
    expect(store.legacy).toBeNull();
  });
});

describe('writing', () => {
  it('writes one batch 200 ms after the last change of a burst; every caller settles with it', async () => {
    vi.useFakeTimers();
    const plugin = await loadFrom({});
    const settled: string[] = [];
    void store.update('zoom', 110).then(() => settled.push('first'));
    expect(store.values.zoom).toBe(110);
    await vi.advanceTimersByTimeAsync(50);
    void store.update('diffWrap', true).then(() => settled.push('second'));
    void store.update('zoom', 125);
    await vi.advanceTimersByTimeAsync(199);
    expect(plugin.saves).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(plugin.saves).toBe(1);
    expect(settled).toEqual(['first', 'second']);
    expect(shell.callsOf('plugin:store|set').map((args) => [args.key, args.value])).toEqual([
      ['zoom', 125],
      ['diffWrap', true],
    ]);
    expect(plugin.file).toEqual({ zoom: 125, diffWrap: true });
  });

  it('puts a change made while a batch is written into the next batch', async () => {
    vi.useFakeTimers();
    const plugin = await loadFrom({});
    const first = store.update('zoom', 110);
    await vi.advanceTimersByTimeAsync(200);
    const second = store.update('zoom', 150);
    await first;
    expect(plugin.file.zoom).toBe(110);
    await vi.advanceTimersByTimeAsync(200);
    await second;
    expect(plugin.file.zoom).toBe(150);
    expect(plugin.saves).toBe(2);
  });

  it('flush writes at once', async () => {
    const plugin = await loadFrom({});
    void store.update('theme', 'nord');
    await store.flush();
    expect(plugin.file.theme).toBe('nord');
  });

  it('lets a change made before loading win, and writes it when loading ends', async () => {
    const plugin = installFakeStorePlugin(shell, { zoom: 90, locale: 'es' });
    await expect(store.update('zoom', 175)).resolves.toBeUndefined();
    expect(shell.calls).toEqual([]);
    await store.init(await loadSettingsFile(), 'linux');
    expect(store.values).toMatchObject({ zoom: 175, locale: 'es' });
    expect(plugin.file).toEqual({ zoom: 175, locale: 'es' });
  });

  it('still settles when the file cannot be written, keeping the value in memory', async () => {
    vi.useFakeTimers();
    const plugin = await loadFrom({});
    plugin.failing.add('save');
    const written = store.update('zoom', 80);
    await vi.advanceTimersByTimeAsync(200);
    await expect(written).resolves.toBeUndefined();
    expect(store.values.zoom).toBe(80);
  });

  it('replaces values on every change so that watchers fire', async () => {
    await loadFrom({});
    const before = store.values;
    void store.update('fileIcons', false);
    expect(store.values).not.toBe(before);
    expect(before.fileIcons).toBe(true);
  });
});

describe('the in-memory file', () => {
  it('keeps values and only counts saves', async () => {
    const file = memorySettingsStore({ zoom: 150 });
    await store.init(file, 'linux');
    expect(store.values.zoom).toBe(150);
    void store.update('zoom', 90);
    await store.flush();
    expect(file.entries.get('zoom')).toBe(90);
    expect(file.saves).toBe(1);
  });
});

describe('command templates', () => {
  it('offers the chosen command first, then the platform defaults that differ', async () => {
    const file = memorySettingsStore({ terminalCommand: 'kitty {path}', editorCommand: 'code.cmd {path}' });
    await store.init(file, 'windows');
    expect(store.terminalTemplates).toEqual(['kitty {path}', 'wt -d {path}', 'cmd /K']);
    expect(store.editorTemplates).toEqual(['code.cmd {path}']);
    expect(store.editorLineTemplates).toEqual(['code.cmd -g {path}:{line}', 'code.cmd {path}']);
    void store.update('terminalCommand', 'wt -d {path}');
    expect(store.terminalTemplates).toEqual(['wt -d {path}', 'cmd /K']);
  });
});
