import { flushPromises, mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import App from '../src/App.vue';
import { appI18n, setActiveLocale } from '../src/i18n';
import { setShortcutRegistry, createShortcutRegistry } from '../src/stores/shortcutRegistry';
import { loadLater } from '../src/screens/frame/later';
import { startSettings, useSettingsStore } from '../src/stores/settings';
import { installFakeShell, type FakeShell } from './support/fakeShell';
import { installFakeStorePlugin } from './support/fakeStorePlugin';

let shell: FakeShell;
// The screens the home list does not show are chunks the page loads after the
// start; here they are in before the first mount, as they are by a user's first click.
// That is the whole screen tree through Vite's one transform pipeline, which the
// other test files share: past a minute on a loaded machine.
beforeAll(() => loadLater(), 180_000);
beforeEach(async () => {
  shell = installFakeShell();
  await setActiveLocale('en');
  setShortcutRegistry(createShortcutRegistry('linux'));
});

describe('App', () => {
  it('starts on an empty data folder into the first-run home screen', async () => {
    shell.on('projects', () => []);
    shell.on('list_repositories', () => []);
    installFakeStorePlugin(shell, {});
    const pinia = createPinia();
    await startSettings(useSettingsStore(pinia));
    const wrapper = mount(App, { global: { plugins: [pinia, appI18n] } });
    await flushPromises();
    expect(wrapper.find('[data-testid="home-empty"]').exists()).toBe(true);
    expect(wrapper.get('[data-testid="status-repositories"]').text()).toBe('No repositories');
    expect(wrapper.find('[data-testid="sidebar-rail"]').exists()).toBe(false);
    expect(shell.callsOf('open_repository')).toEqual([]);
    wrapper.unmount();
  });

  it('restores the active project in start-up order: git, index, projects, then the repository', async () => {
    const root = '/r/app';
    const project = {
      id: 3,
      name: 'App',
      kind: 'list',
      folder: null,
      members: [{ path: root, origin: 'hand' }],
      pinned: false,
      openedAt: 100,
      lastRepository: root,
      createdAt: 1,
      updatedAt: 1,
    };
    shell.on('set_git_executable', () => ({ path: '/usr/bin/git', version: '2.39.5' }));
    shell.on('projects', () => [project]);
    shell.on('list_repositories', () => []);
    shell.on('refresh_repository', () => {
      throw { code: 'repo.not_found', message: 'gone' };
    });
    shell.on('project_record_open', () => true);
    shell.on('open_repository', () => ({
      root,
      commonDir: `${root}/.git`,
      currentBranch: 'main',
      detached: false,
      isLinkedWorktree: false,
    }));
    shell.on('list_refs', () => [
      {
        name: 'main',
        fullName: 'refs/heads/main',
        kind: 'local-branch',
        target: 'a'.repeat(40),
        isCurrent: true,
        upstream: null,
        ahead: null,
        behind: null,
        worktree: null,
        message: null,
        committedAt: 5,
      },
    ]);
    shell.on('list_worktrees', () => []);
    shell.on('watch_repository', () => null);
    installFakeStorePlugin(shell, { activeProject: 3, gitExecutable: '/usr/bin/git' });
    const pinia = createPinia();
    await startSettings(useSettingsStore(pinia));
    const wrapper = mount(App, { global: { plugins: [pinia, appI18n] } });
    await flushPromises();
    // The watcher starts in the frame that draws the graph's first rows (here its walk's failure).
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await flushPromises();

    const order = shell.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:'));
    expect(order.indexOf('set_git_executable')).toBe(0);
    expect(order.indexOf('list_repositories')).toBeLessThan(order.indexOf('open_repository'));
    expect(order.indexOf('projects')).toBeLessThan(order.indexOf('open_repository'));
    expect(shell.callsOf('open_repository')).toEqual([expect.objectContaining({ path: root })]);
    expect(shell.callsOf('watch_repository')).toEqual([{ root }]);
    expect(wrapper.get('[data-testid="status-branch"]').text()).toBe('main');
    expect(wrapper.get('[data-testid="status-path"]').text()).toBe(root);
    expect(wrapper.find('[data-testid="sidebar-rail"]').exists()).toBe(true);
    wrapper.unmount();
  });

  it('wires the frame: theme, fonts, zoom, shortcut overrides and one tooltip host', async () => {
    shell.on('app_info', () => ({ version: '0.12.0', logFile: '/l/talvoru.log', logDir: '/l' }));
    shell.on('plugin:window|set_theme', () => null);
    shell.on('plugin:webview|set_webview_zoom', () => null);
    installFakeStorePlugin(shell, { theme: 'nord', uiWeight: 'semibold', zoom: 125, shortcuts: { 'zoom-in': 'mod+i' } });
    const pinia = createPinia();
    const settings = useSettingsStore(pinia);
    await startSettings(settings);
    const wrapper = mount(App, { global: { plugins: [pinia, appI18n] }, attachTo: document.body });
    await flushPromises();

    expect(document.documentElement.dataset.theme).toBe('nord');
    expect(document.documentElement.style.getPropertyValue('--font-weight-normal')).toBe('600');
    expect(shell.callsOf('plugin:webview|set_webview_zoom').at(-1)).toMatchObject({ value: 1.25 });
    expect(wrapper.findAllComponents({ name: 'TooltipHost' })).toHaveLength(1);

    // The override replaced Ctrl+= for zoom-in; the window's keys reach the registry.
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '=', ctrlKey: true, cancelable: true }));
    expect(settings.values.zoom).toBe(125);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', ctrlKey: true, cancelable: true }));
    expect(settings.values.zoom).toBe(150);
    const find = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, cancelable: true });
    window.dispatchEvent(find);
    expect(find.defaultPrevented).toBe(true);

    wrapper.unmount();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'i', ctrlKey: true, cancelable: true }));
    expect(settings.values.zoom).toBe(150);
  });
});
