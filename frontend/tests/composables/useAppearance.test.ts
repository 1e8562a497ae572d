import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, reactive, ref } from 'vue';
import { useCodeTheme, useFonts, useTheme, useZoom } from '../../src/composables/appearance';
import type { FontSettings } from '../../src/model/fonts';
import { createShortcutRegistry, listenShortcuts, setShortcutRegistry } from '../../src/stores/shortcutRegistry';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
let prefersLight = false;
let schemeListeners: ((event: { matches: boolean }) => void)[] = [];

beforeEach(() => {
  shell = installFakeShell();
  shell.on('plugin:window|set_theme', () => null);
  shell.on('plugin:webview|set_webview_zoom', () => null);
  prefersLight = false;
  schemeListeners = [];
  vi.stubGlobal('matchMedia', (query: string) => ({
    get matches() {
      return query.includes('light') && prefersLight;
    },
    addEventListener: (_: string, listener: (event: { matches: boolean }) => void) => schemeListeners.push(listener),
    removeEventListener: () => undefined,
  }));
  setShortcutRegistry(createShortcutRegistry('linux'));
});

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
});

const host = (setup: () => void) => mount(defineComponent({ setup: () => (setup(), () => h('div')) }));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('useTheme', () => {
  it('"system" follows the system preference and tells the window null', async () => {
    prefersLight = true;
    host(() => useTheme('system'));
    await settle();
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(shell.callsOf('plugin:window|set_theme').at(-1)).toEqual({ label: 'main', value: null });
    prefersLight = false;
    for (const listener of schemeListeners) listener({ matches: false });
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('a named theme sets its id and the window its brightness, also when the window refuses', async () => {
    const theme = ref('nord');
    shell.on('plugin:window|set_theme', () => Promise.reject('not allowed'));
    host(() => useTheme(theme));
    await settle();
    expect(document.documentElement.dataset.theme).toBe('nord');
    theme.value = 'solarized-light';
    await nextTick();
    await settle();
    expect(document.documentElement.dataset.theme).toBe('solarized-light');
    expect(shell.callsOf('plugin:window|set_theme').map((call) => call.value)).toEqual(['dark', 'light']);
  });

  it('the code theme is left out for "app"', () => {
    const code = ref('dracula');
    let attribute: ReturnType<typeof useCodeTheme> | undefined;
    host(() => {
      attribute = useCodeTheme(code);
    });
    expect(attribute!.value).toBe('dracula');
    code.value = 'app';
    expect(attribute!.value).toBeUndefined();
  });
});

describe('useFonts', () => {
  it('writes the root properties and removes them again', async () => {
    const settings = reactive<FontSettings>({ uiFont: 'Segoe UI, sans-serif', uiWeight: 'semibold', codeFont: '', codeWeight: 'regular' });
    host(() => useFonts(settings));
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--font-ui-custom')).toBe('"Segoe UI", sans-serif,');
    expect(style.getPropertyValue('--font-weight-normal')).toBe('600');
    expect(style.getPropertyValue('--font-weight-semibold')).toBe('800');
    settings.uiWeight = 'regular';
    settings.uiFont = '';
    await nextTick();
    expect(style.getPropertyValue('--font-weight-normal')).toBe('');
    expect(style.getPropertyValue('--font-ui-custom')).toBe('');
  });
});

describe('useZoom', () => {
  it('applies the zoom and steps it with the shortcuts', async () => {
    const zoom = ref(100);
    const writes: number[] = [];
    const stop = listenShortcuts(window);
    host(() =>
      useZoom(zoom, (value) => {
        writes.push(value);
        zoom.value = value;
      }),
    );
    await settle();
    const press = (key: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true }));
    press('=');
    await nextTick();
    press('+');
    await nextTick();
    press('=');
    await nextTick();
    expect(zoom.value).toBe(150);
    press('0');
    await nextTick();
    press('-');
    await nextTick();
    await settle();
    expect(writes).toEqual([110, 125, 150, 100, 90]);
    expect(shell.callsOf('plugin:webview|set_webview_zoom').map((call) => call.value)).toEqual([1, 1.1, 1.25, 1.5, 1, 0.9]);
    stop();
  });
});
