import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import Dialog from '../../src/components/overlays/Dialog.vue';
import { appI18n } from '../../src/i18n';

const global = { plugins: [appI18n] };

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
