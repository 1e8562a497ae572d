import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import MotionRows from '../../src/components/rows/MotionRows.vue';
import { useFocusKeeper } from '../../src/composables/focus';
import { armRowMotion } from '../../src/stores/rowMotion';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function rowsOf(count: number) {
  const items = ref(Array.from({ length: count }, (_, index) => `f${index}`));
  const wrapper = mount(
    defineComponent({
      setup: () => {
        // The frame's keeper, which moves the focus of a row that leaves.
        useFocusKeeper();
        return () =>
          h(MotionRows, { list: 'changes', count: items.value.length, tag: 'ul' }, () =>
            items.value.map((path, index) => h('li', { key: path, tabindex: 0, 'data-path': path, 'data-index': index }, path)),
          );
      },
    }),
    // The real transition group: its leave hook is what is under test.
    { attachTo: document.body, global: { stubs: { 'transition-group': false } } },
  );
  return { items, wrapper };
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

  it('a leaving row loses its list attributes at once, and its focus goes to the row now at its place', async () => {
    const { items, wrapper } = rowsOf(3);
    const leaving = wrapper.get('[data-path="f1"]').element as HTMLElement;
    leaving.focus();
    items.value = ['f0', 'f2'];
    await nextTick();
    expect(leaving.hasAttribute('data-path')).toBe(false);
    expect(leaving.hasAttribute('data-index')).toBe(false);
    expect(leaving.getAttribute('aria-hidden')).toBe('true');
    expect(leaving.hasAttribute('inert')).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect((document.activeElement as HTMLElement | null)?.dataset.path).toBe('f2');
  });
});
