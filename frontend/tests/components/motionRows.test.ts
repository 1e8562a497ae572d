import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import MotionRows from '../../src/components/rows/MotionRows.vue';
import { armRowMotion } from '../../src/stores/rowMotion';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function rowsOf(count: number) {
  const items = ref(Array.from({ length: count }, (_, index) => `f${index}`));
  const focusLost = vi.fn();
  const wrapper = mount(
    defineComponent({
      setup: () => () =>
        h(MotionRows, { list: 'changes', count: items.value.length, onFocusLost: focusLost }, () =>
          items.value.map((path, index) => h('div', { key: path, tabindex: 0, 'data-path': path, 'data-index': index }, path)),
        ),
    }),
    // The real transition group: its leave hook is what is under test.
    { attachTo: document.body, global: { stubs: { 'transition-group': false } } },
  );
  return { items, wrapper, focusLost };
}

describe('MotionRows', () => {
  it('animates an armed list of up to 200 rows, never a longer one', () => {
    vi.useFakeTimers();
    armRowMotion('changes');
    const small = rowsOf(3);
    expect(small.wrapper.findComponent({ name: 'TransitionGroup' }).exists()).toBe(true);
    const large = rowsOf(201);
    expect(large.wrapper.findComponent({ name: 'TransitionGroup' }).exists()).toBe(false);
    expect(large.wrapper.findAll('[data-path]')).toHaveLength(201);
  });

  it('a leaving row loses its list attributes, and its focus is reported', async () => {
    const { items, wrapper, focusLost } = rowsOf(3);
    const leaving = wrapper.get('[data-path="f1"]').element as HTMLElement;
    leaving.focus();
    items.value = ['f0', 'f2'];
    await nextTick();
    expect(leaving.hasAttribute('data-path')).toBe(false);
    expect(leaving.hasAttribute('data-index')).toBe(false);
    expect(leaving.getAttribute('aria-hidden')).toBe('true');
    expect(leaving.hasAttribute('inert')).toBe(true);
    await nextTick();
    expect(focusLost).toHaveBeenCalledOnce();
  });
});
