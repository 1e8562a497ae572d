import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { createShortcutRegistry } from '../../src/stores/shortcutRegistry';
import { useShortcutCapture, type ShortcutCapture } from '../../src/composables/shortcuts';

describe('useShortcutCapture', () => {
  it('takes every key first, refuses, accepts group by group and writes the overrides', () => {
    const registry = createShortcutRegistry('linux');
    let overrides: Record<string, string> = {};
    const write = vi.fn((next: Record<string, string>) => {
      overrides = next;
    });
    let capture!: ShortcutCapture;
    const wrapper = mount(
      defineComponent({
        setup() {
          capture = useShortcutCapture({ registry, overrides: () => overrides, write });
          return () => h('div');
        },
      }),
    );
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    const press = (key: string, mods: KeyboardEventInit = {}) =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true, ...mods }));

    capture.start('rows', [
      ['next-row', 'next-file'],
      ['previous-row', 'previous-file'],
    ]);
    press('Shift', { shiftKey: true });
    expect(capture.refusal.value).toEqual({ reason: 'modifier-only' });
    press('h');
    expect(capture.refusal.value).toEqual({ reason: 'taken', by: 'go-to-head' });
    press('j', { ctrlKey: true });
    expect(capture.state.value?.groupIndex).toBe(1);
    expect(overrides).toEqual({ 'next-row': 'mod+j', 'next-file': 'mod+j' });
    press('k');
    expect(capture.state.value).toBeNull();
    expect(overrides).toEqual({ 'next-row': 'mod+j', 'next-file': 'mod+j' });
    expect(write).toHaveBeenCalledTimes(2);
    expect(behind).not.toHaveBeenCalled();

    capture.start('settings', [['settings']]);
    press('Escape');
    expect(capture.state.value).toBeNull();
    capture.reset('rows', [
      ['next-row', 'next-file'],
      ['previous-row', 'previous-file'],
    ]);
    expect(overrides).toEqual({});
    expect(registry.binding('next-file')!.keys).toBe('j');
    press('x');
    expect(behind).toHaveBeenCalledOnce();
    window.removeEventListener('keydown', behind);
    wrapper.unmount();
  });
});
