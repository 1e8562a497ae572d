import { flushPromises, mount } from '@vue/test-utils';
import { createPinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import App from '../src/App.vue';
import { appI18n, setActiveLocale } from '../src/i18n';
import { setShortcutRegistry, createShortcutRegistry } from '../src/composables/shortcuts';
import { startSettings, useSettingsStore } from '../src/stores/settings';
import { installFakeShell, type FakeShell } from './support/fakeShell';
import { installFakeStorePlugin } from './support/fakeStorePlugin';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActiveLocale('en');
  setShortcutRegistry(createShortcutRegistry('linux'));
});

const mountApp = () => mount(App, { global: { plugins: [createPinia(), appI18n] } });

describe('App', () => {
  it('shows the name and the version from app_info', async () => {
    shell.on('app_info', () => ({ version: '0.12.0', logFile: '/l/talvoru.log', logDir: '/l' }));
    const wrapper = mountApp();
    await flushPromises();
    expect(wrapper.get('h1').text()).toBe('Talvoru');
    expect(wrapper.get('[data-testid="app-version"]').text()).toBe('0.12.0');
    expect(shell.callsOf('app_info')).toEqual([{}]);
  });

  it('explains a failed app_info by its catalogue message', async () => {
    shell.on('app_info', () => {
      throw { code: 'op.timeout', message: 'late' };
    });
    const wrapper = mountApp();
    await flushPromises();
    expect(wrapper.get('[data-testid="app-version"]').text()).toBe('Version unavailable');
    expect(wrapper.get('[data-testid="app-error"]').text()).toBe('The operation took too long and was stopped.');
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
