import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import ContextMenu from '../../src/components/overlays/ContextMenu.vue';
import ContextMenuItem from '../../src/components/overlays/ContextMenuItem.vue';
import Dialog from '../../src/components/overlays/Dialog.vue';
import { useFocusKeeper } from '../../src/composables/focus';
import { appI18n } from '../../src/i18n';

const global = { plugins: [appI18n] };

/** The frame's keeper of the focus, for the cases where a row goes once the dialog has closed. */
function withFrameKeeper() {
  let frame: ReturnType<typeof mount> | null = null;
  beforeEach(() => {
    frame = mount(defineComponent({ setup: () => (useFocusKeeper(), () => null) }));
  });
  afterEach(() => frame?.unmount());
}

afterEach(() => {
  document.body.innerHTML = '';
});

function tab(target: Element, shiftKey = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

describe('Dialog', () => {
  const withField = defineComponent({ render: () => h('input', { 'data-testid': 'field' }) });

  it('focuses the first control and keeps Tab and Shift+Tab inside', async () => {
    const wrapper = mount(Dialog, {
      props: { title: 'Delete branch', body: 'Sure?' },
      slots: { default: withField },
      attachTo: document.body,
      global,
    });
    await nextTick();
    const field = wrapper.get('[data-testid="field"]').element as HTMLElement;
    const confirm = wrapper.get('[data-testid="dialog-confirm"]').element as HTMLElement;
    expect(document.activeElement).toBe(field);
    const back = tab(field, true);
    expect(back.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(confirm);
    const forward = tab(confirm);
    expect(forward.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(field);
    // In the middle of the list the browser moves the focus itself.
    expect(tab(field).defaultPrevented).toBe(false);
    const panel = wrapper.get('[role="dialog"]');
    expect(panel.attributes('aria-labelledby')).toBe(wrapper.get('h2').attributes('id'));
    expect(panel.attributes('aria-describedby')).toBe(wrapper.get('.dialog__body').attributes('id'));
  });

  it('cancels on Escape and on the scrim, unless busy', async () => {
    const wrapper = mount(Dialog, { props: { title: 'Push', confirmLabel: 'Push' }, attachTo: document.body, global });
    await wrapper.get('[role="dialog"]').trigger('keydown', { key: 'Escape' });
    await wrapper.get('[data-testid="dialog-scrim"]').trigger('mousedown', { button: 0 });
    expect(wrapper.emitted('cancel')).toHaveLength(2);
    await wrapper.setProps({ busy: true });
    await wrapper.get('[role="dialog"]').trigger('keydown', { key: 'Escape' });
    await wrapper.get('[data-testid="dialog-scrim"]').trigger('mousedown', { button: 0 });
    expect(wrapper.emitted('cancel')).toHaveLength(2);
    expect(wrapper.get('[data-testid="dialog-cancel"]').attributes('disabled')).toBeDefined();
    expect(wrapper.get('[data-testid="dialog-confirm"]').attributes('disabled')).toBeDefined();
    expect(wrapper.get('[data-testid="dialog-busy"]').attributes('aria-label')).toBe('Push');
  });

  it('without focusable elements keeps the focus on the panel and gives it back when closed', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const wrapper = mount(Dialog, { props: { title: 'Working', busy: true }, attachTo: document.body, global });
    await nextTick();
    const panel = wrapper.get('[role="dialog"]').element as HTMLElement;
    expect(document.activeElement).toBe(panel);
    expect(tab(panel).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(panel);
    wrapper.unmount();
    expect(document.activeElement).toBe(opener);
  });
});

describe('a dialog asked from a row that it removes', () => {
  withFrameKeeper();
  // A sheet (a modal panel) holding a list of rows, each a focus stop with a trash button.
  function sheetWithRows(names: string[]) {
    const sheet = document.createElement('div');
    sheet.setAttribute('role', 'dialog');
    sheet.tabIndex = -1;
    const list = document.createElement('ul');
    for (const name of names) {
      const row = document.createElement('li');
      row.tabIndex = -1;
      row.dataset.name = name;
      row.append(document.createElement('button'));
      list.append(row);
    }
    sheet.append(list);
    document.body.append(sheet);
    const row = (name: string) => list.querySelector<HTMLElement>(`[data-name="${name}"]`)!;
    return { sheet, list, row, trash: (name: string) => row(name).querySelector('button')! };
  }
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

  it.each([
    { when: 'goes with the confirmation', removed: 'b', focused: 'c', beforeClose: true },
    { when: 'goes once the command answers', removed: 'b', focused: 'c', beforeClose: false },
    { when: 'was the last row', removed: 'c', focused: 'b', beforeClose: false },
  ])('gives the focus to the row after it when the row $when', async ({ removed, focused, beforeClose }) => {
    const { row, trash } = sheetWithRows(['a', 'b', 'c']);
    trash(removed).focus();
    const wrapper = mount(Dialog, { props: { title: 'Drop?' }, attachTo: document.body, global });
    await nextTick();
    if (beforeClose) row(removed).remove();
    wrapper.unmount();
    if (!beforeClose) {
      expect(document.activeElement).toBe(trash(removed));
      // A row animating out is inert first, then leaves.
      row(removed).setAttribute('inert', '');
      await flush();
    }
    expect((document.activeElement as HTMLElement).dataset.name).toBe(focused);
  });

  it('gives the focus to the sheet when no row is left, and leaves it where the user moved it', async () => {
    const { sheet, list, row, trash } = sheetWithRows(['a', 'b']);
    trash('a').focus();
    mount(Dialog, { props: { title: 'Drop?' }, attachTo: document.body, global }).unmount();
    const elsewhere = document.createElement('input');
    document.body.append(elsewhere);
    elsewhere.focus();
    row('a').remove();
    await flush();
    expect(document.activeElement).toBe(elsewhere);

    trash('b').focus();
    mount(Dialog, { props: { title: 'Drop?' }, attachTo: document.body, global }).unmount();
    list.remove();
    await flush();
    expect(document.activeElement).toBe(sheet);
  });
});

describe('the focus a removal leaves with no row at its place', () => {
  withFrameKeeper();
  // A page as the window lays it out: a floating panel with a list, beside the main view.
  function page() {
    document.body.innerHTML = `
      <aside data-floating-panel><input data-name="filter"><div role="listbox" data-name="list">
        <div><div role="option" tabindex="-1" data-name="a">a</div></div>
        <div><div role="option" tabindex="-1" data-name="b">b</div></div>
        <div><div role="option" tabindex="-1" data-name="c">c</div></div>
      </div></aside>
      <main><section><button data-name="screen">first</button></section></main>`;
    const named = (name: string) => document.querySelector<HTMLElement>(`[data-name="${name}"]`)!;
    return { named, focusedName: () => (document.activeElement as HTMLElement | null)?.dataset.name ?? null };
  }
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  const confirmFrom = async (element: HTMLElement) => {
    element.focus();
    const wrapper = mount(Dialog, { props: { title: 'Delete?' }, attachTo: document.body, global });
    await nextTick();
    wrapper.unmount();
  };

  it('asks the list to take the row now at the removed one`s place, so it can select it', async () => {
    const { named, focusedName } = page();
    const handed: (string | undefined)[] = [];
    named('list').addEventListener('focus-handoff', (event) => {
      const row = (event as CustomEvent<HTMLElement>).detail;
      handed.push(row.dataset.name);
      row.setAttribute('aria-selected', 'true');
      row.focus();
      event.preventDefault();
    });
    await confirmFrom(named('b'));
    // Rows of the sidebar's lists sit in a wrapper each, which is what leaves.
    named('b').parentElement!.remove();
    await flush();
    expect(handed).toEqual(['c']);
    expect(focusedName()).toBe('c');
  });

  it.each([
    { gone: 'the list', remove: ['list'], focused: 'filter' },
    { gone: 'the panel', remove: ['aside'], focused: 'screen' },
  ])('gives it to what remains around the row when $gone goes', async ({ remove, focused }) => {
    const { named, focusedName } = page();
    await confirmFrom(named('a'));
    for (const name of remove) (name === 'aside' ? document.querySelector('aside')! : named(name)).remove();
    await flush();
    expect(focusedName()).toBe(focused);
  });

  it('gives the main view the focus of a confirmation asked while nothing had it, once it closes', async () => {
    const { focusedName } = page();
    (document.activeElement as HTMLElement | null)?.blur();
    mount(Dialog, { props: { title: 'Delete 2 branches?' }, attachTo: document.body, global }).unmount();
    expect(focusedName()).toBe('screen');
  });

  it('lets a menu give the focus back to its row, and to the row after it when the chosen item removes the row', async () => {
    const { named, focusedName } = page();
    named('b').focus();
    const items = () => [h(ContextMenuItem, { label: 'Copy' }), h(ContextMenuItem, { label: 'Delete' })];
    const menu = mount(ContextMenu, { props: { x: 10, y: 10 }, slots: { default: items }, attachTo: document.body, global });
    await nextTick();
    expect(document.activeElement?.textContent).toContain('Copy');
    menu.unmount();
    expect(focusedName()).toBe('b');
    named('b').parentElement!.remove();
    await flush();
    expect(focusedName()).toBe('c');
  });
});
