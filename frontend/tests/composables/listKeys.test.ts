import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { createShortcutRegistry, setShortcutRegistry, shortcutRegistry } from '../../src/stores/shortcutRegistry';
import { useCheckboxRoving, useFollowedSelection, useListKeys, useRowHandoff, useShortcut } from '../../src/composables/shortcuts';

beforeEach(() => setShortcutRegistry(createShortcutRegistry('linux')));
afterEach(() => {
  document.body.innerHTML = '';
});

const key = (name: string, mods: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: name, cancelable: true, ...mods });

describe('useFollowedSelection', () => {
  it('follows its row as rows come and go above it, and gives way to the row now at its place when it goes, telling of it', async () => {
    const keys = ref(['a', 'b', 'c']);
    const moved = vi.fn();
    const selected = useFollowedSelection(() => keys.value, -1, moved);
    selected.value = 1;
    keys.value = ['p', 'a', 'b', 'c'];
    await nextTick();
    expect(selected.value).toBe(2);
    expect(moved).not.toHaveBeenCalled();
    // At the same index, another row: told all the same.
    keys.value = ['p', 'a', 'c'];
    await nextTick();
    expect(selected.value).toBe(2);
    expect(moved).toHaveBeenLastCalledWith(2, 'b');
    keys.value = ['c', 'p'];
    await nextTick();
    expect(selected.value).toBe(0);
    expect(moved).toHaveBeenCalledTimes(1);
    keys.value = [];
    await nextTick();
    expect(selected.value).toBe(-1);
    expect(moved).toHaveBeenCalledTimes(1);
  });

  it('keeps a focus stop that starts on the first row on its row once rows arrive', async () => {
    const keys = ref<string[]>([]);
    const selected = useFollowedSelection(() => keys.value, 0);
    keys.value = ['a', 'b'];
    await nextTick();
    keys.value = ['n', 'a', 'b'];
    await nextTick();
    expect(keys.value[selected.value]).toBe('a');
  });
});

describe('useListKeys', () => {
  function list(count: number, wrap = false) {
    const rows = Array.from({ length: count }, (_, index) => {
      const row = document.createElement('div');
      row.tabIndex = -1;
      row.dataset.index = String(index);
      document.body.append(row);
      return row;
    });
    const selected = ref(-1);
    const activate = vi.fn();
    const onKeydown = useListKeys({ count, selected, rowElement: (index) => rows[index], wrap, activate });
    return { rows, selected, activate, onKeydown };
  }

  it.each([
    ['ArrowDown from none selects the first', -1, key('ArrowDown'), 0],
    ['ArrowUp from none selects the last', -1, key('ArrowUp'), 4],
    ['j moves down', 1, key('j'), 2],
    ['k moves up', 1, key('k'), 0],
    ['down at the end stays', 4, key('ArrowDown'), 4],
    ['Home', 3, key('Home'), 0],
    ['End', 1, key('End'), 4],
  ])('%s', (_name, from, event, to) => {
    const l = list(5);
    l.selected.value = from;
    expect(l.onKeydown(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(l.selected.value).toBe(to);
    expect(document.activeElement).toBe(l.rows[to]);
  });

  it('selects the row the focus is handed to after a removal, and leaves a row of another list to the default', () => {
    const l = list(3);
    l.selected.value = 0;
    const onHandoff = useRowHandoff({ count: 3, selected: l.selected, rowElement: (index) => l.rows[index] });
    const handoff = (row: HTMLElement) => new CustomEvent('focus-handoff', { detail: row, cancelable: true });
    const ours = handoff(l.rows[2]!);
    onHandoff(ours);
    expect(ours.defaultPrevented).toBe(true);
    expect(l.selected.value).toBe(2);
    expect(document.activeElement).toBe(l.rows[2]);
    const foreign = handoff(document.createElement('div'));
    onHandoff(foreign);
    expect(foreign.defaultPrevented).toBe(false);
    expect(l.selected.value).toBe(2);
  });

  it('wraps around when asked, and leaves modified keys and menus alone', () => {
    const l = list(3, true);
    l.selected.value = 2;
    l.onKeydown(key('ArrowDown'));
    expect(l.selected.value).toBe(0);
    expect(l.onKeydown(key('ArrowDown', { ctrlKey: true }))).toBe(false);
    expect(l.onKeydown(key('Home', { altKey: true }))).toBe(false);
    const menu = document.createElement('div');
    menu.setAttribute('role', 'menu');
    document.body.append(menu);
    const fromMenu = new KeyboardEvent('keydown', { key: 'ArrowDown', cancelable: true });
    menu.dispatchEvent(fromMenu);
    expect(l.onKeydown(fromMenu)).toBe(false);
  });

  it('Enter activates the selected row; rebinding next-row moves j', () => {
    const l = list(3);
    l.selected.value = 1;
    l.onKeydown(key('Enter'));
    expect(l.activate).toHaveBeenCalledWith(1);
    shortcutRegistry().rebind('next-row', 'mod+j');
    expect(l.onKeydown(key('j'))).toBe(false);
    l.onKeydown(key('j', { ctrlKey: true }));
    expect(l.selected.value).toBe(2);
  });

  it('an empty list gives -1', () => {
    const l = list(0);
    l.onKeydown(key('ArrowDown'));
    expect(l.selected.value).toBe(-1);
  });
});

describe('useCheckboxRoving', () => {
  it('keeps one focus stop among the enabled checkboxes', async () => {
    const keys = ['a', 'b', 'c', 'd'];
    let roving!: ReturnType<typeof useCheckboxRoving>;
    const wrapper = mount(
      defineComponent({
        setup() {
          const listEl = ref<HTMLElement | null>(null);
          roving = useCheckboxRoving(listEl, keys, 'data-repo');
          return () =>
            h(
              'ul',
              { ref: listEl, onKeydown: roving.onKeydown, onFocusin: roving.onFocusin },
              keys.map((k) =>
                h('li', { 'data-repo': k }, [h('input', { type: 'checkbox', disabled: k === 'c', tabindex: roving.tabIndexFor(k) })]),
              ),
            );
        },
      }),
      { attachTo: document.body },
    );
    await nextTick();
    const boxes = wrapper.findAll('input').map((w) => w.element as HTMLInputElement);
    expect(boxes.map((box) => box.tabIndex)).toEqual([0, -1, -1, -1]);
    boxes[0]!.focus();
    boxes[0]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(boxes[1]);
    boxes[1]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(boxes[3]);
    boxes[3]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(boxes[3]);
    boxes[3]!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true, cancelable: true }));
    expect(document.activeElement).toBe(boxes[0]);
    boxes[1]!.focus();
    await nextTick();
    expect(roving.stop.value).toBe('b');
    expect(boxes.map((box) => box.tabIndex)).toEqual([-1, 0, -1, -1]);
  });
});

describe('useShortcut', () => {
  it('registers while mounted and enabled', async () => {
    const enabled = ref(true);
    const handler = vi.fn();
    const wrapper = mount(defineComponent({ setup: () => (useShortcut('palette', handler, enabled), () => h('div')) }));
    expect(shortcutRegistry().isActive('palette')).toBe(true);
    enabled.value = false;
    await nextTick();
    expect(shortcutRegistry().isActive('palette')).toBe(false);
    enabled.value = true;
    await nextTick();
    expect(shortcutRegistry().run('palette')).toBe(true);
    expect(handler).toHaveBeenCalledOnce();
    wrapper.unmount();
    expect(shortcutRegistry().isActive('palette')).toBe(false);
  });
});
