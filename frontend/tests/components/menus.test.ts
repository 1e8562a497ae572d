import { enableAutoUnmount, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import PaneResizer from '../../src/components/base/PaneResizer.vue';
import ContextMenu from '../../src/components/overlays/ContextMenu.vue';
import ContextMenuItem from '../../src/components/overlays/ContextMenuItem.vue';
import { appI18n } from '../../src/i18n';

const global = { plugins: [appI18n] };
afterEach(() => {
  document.body.innerHTML = '';
});
// Hooks run last-registered first: unmount before the page is cleared.
enableAutoUnmount(afterEach);

describe('ContextMenu', () => {
  const items = defineComponent({
    render: () => [
      h(ContextMenuItem, { label: 'Disabled first', disabled: true }),
      h(ContextMenuItem, { label: 'Check out' }),
      h(ContextMenuItem, { label: 'Merge', keys: 'Ctrl M' }),
      h(ContextMenuItem, { label: 'Delete', destructive: true }),
    ],
  });

  it('focuses the first enabled item, wraps with the arrows and closes on Escape', async () => {
    const wrapper = mount(ContextMenu, { slots: { default: items }, attachTo: document.body, global });
    await nextTick();
    const labels = () => (document.activeElement as HTMLElement).textContent?.trim();
    expect(labels()).toBe('Check out');
    const menu = wrapper.get('[role="menu"]');
    expect(menu.attributes('aria-label')).toBe('Context menu');
    await menu.trigger('keydown', { key: 'ArrowUp' });
    expect(labels()).toBe('Delete');
    await menu.trigger('keydown', { key: 'ArrowDown' });
    expect(labels()).toBe('Check out');
    await menu.trigger('keydown', { key: 'End' });
    expect(labels()).toBe('Delete');
    await menu.trigger('keydown', { key: 'Escape' });
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('a click on an enabled item selects it, then closes; a disabled one does neither', async () => {
    const wrapper = mount(ContextMenu, { slots: { default: items }, attachTo: document.body, global });
    const [disabled, checkout] = wrapper.findAllComponents(ContextMenuItem);
    await disabled!.trigger('click');
    expect(disabled!.emitted('select')).toBeUndefined();
    expect(wrapper.emitted('close')).toBeUndefined();
    await checkout!.trigger('click');
    expect(checkout!.emitted('select')).toHaveLength(1);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('a pointer click chooses an item only after a primary press in the menu; keyboard clicks always do', async () => {
    const wrapper = mount(ContextMenu, { props: { x: 10, y: 10 }, slots: { default: items }, attachTo: document.body, global });
    const checkout = wrapper.findAllComponents(ContextMenuItem)[1]!;
    // The release of the press that opened the menu lands on the item now under the pointer.
    await checkout.trigger('click', { detail: 1 });
    await checkout.trigger('mousedown', { button: 2 });
    await checkout.trigger('click', { detail: 1 });
    expect(checkout.emitted('select')).toBeUndefined();
    expect(wrapper.emitted('close')).toBeUndefined();
    await checkout.trigger('mousedown', { button: 0 });
    await checkout.trigger('click', { detail: 1 });
    expect(checkout.emitted('select')).toHaveLength(1);
    await checkout.trigger('click', { detail: 0 });
    expect(checkout.emitted('select')).toHaveLength(2);
  });

  it('a press outside closes it', async () => {
    const wrapper = mount(ContextMenu, { props: { x: 10, y: 10 }, slots: { default: items }, attachTo: document.body, global });
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    expect(wrapper.emitted('close')).toHaveLength(1);
    await nextTick();
    expect(document.querySelector<HTMLElement>('[role="menu"]')!.style.position).toBe('fixed');
  });

  it('at a point, lives at the end of the page with what its parent gave it, out of the clipping panel it opened from', async () => {
    const panel = defineComponent({
      render: () =>
        h('aside', { style: 'clip-path: inset(0)', 'data-testid': 'panel' }, [
          h(ContextMenu, { x: 10, y: 10, class: 'chosen', 'data-testid': 'row-menu' }, { default: () => h(items) }),
        ]),
    });
    mount(panel, { attachTo: document.body, global });
    await nextTick();
    const menu = document.querySelector<HTMLElement>('[data-testid="row-menu"]')!;
    expect(menu.getAttribute('role')).toBe('menu');
    expect(menu.classList).toContain('chosen');
    expect(menu.parentElement).toBe(document.body);
    expect(document.querySelector('[data-testid="panel"]')!.contains(menu)).toBe(false);
    expect(document.activeElement?.textContent).toContain('Check out');
  });
});

describe('PaneResizer', () => {
  it('steps 16 pixels by the arrows, in its direction, and resets on double click', async () => {
    const wrapper = mount(PaneResizer, { props: { size: 240, direction: -1, label: 'Resize', min: 100, max: 500 } });
    const handle = wrapper.get('[data-testid="pane-resizer"]');
    expect(handle.attributes('aria-valuenow')).toBe('240');
    await handle.trigger('keydown', { key: 'ArrowRight' });
    await handle.trigger('keydown', { key: 'ArrowLeft' });
    await handle.trigger('dblclick');
    expect(wrapper.emitted('resize')).toEqual([[224], [256]]);
    expect(wrapper.emitted('reset')).toHaveLength(1);
  });

  it('drags by the horizontal distance until the button is released', async () => {
    const wrapper = mount(PaneResizer, { props: { size: 200, label: 'Resize' }, attachTo: document.body });
    await wrapper.get('[data-testid="pane-resizer"]').trigger('mousedown', { button: 0, clientX: 100 });
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 130 }));
    window.dispatchEvent(new MouseEvent('mouseup'));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 180 }));
    expect(wrapper.emitted('resize')).toEqual([[230]]);
  });
});
