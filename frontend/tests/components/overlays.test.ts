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
