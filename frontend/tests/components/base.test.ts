import { DOMWrapper, enableAutoUnmount, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import Button from '../../src/components/base/Button.vue';
import Checkbox from '../../src/components/base/Checkbox.vue';
import ErrorBanner from '../../src/components/base/ErrorBanner.vue';
import IconButton from '../../src/components/base/IconButton.vue';
import Progress from '../../src/components/base/Progress.vue';
import Select from '../../src/components/base/Select.vue';
import { appI18n } from '../../src/i18n';

const global = { plugins: [appI18n] };

afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});
// An open option list lives at the end of the page and listens on the document until unmounted;
// hooks run last-registered first, so this unmounts before the page is cleared.
enableAutoUnmount(afterEach);

describe('Button', () => {
  it('an unavailable button keeps its focus, says why and runs no handler', async () => {
    const outer = vi.fn();
    const onClick = vi.fn();
    const host = document.createElement('div');
    host.addEventListener('click', outer);
    document.body.append(host);
    const wrapper = mount(Button, {
      props: { unavailable: 'No repository is open', onClick },
      slots: { default: 'Fetch' },
      attachTo: host,
      global,
    });
    const button = wrapper.get('button');
    expect(button.attributes('aria-disabled')).toBe('true');
    expect(button.attributes('disabled')).toBeUndefined();
    expect(button.attributes('data-tooltip')).toBe('No repository is open');
    expect(button.attributes('aria-description')).toBe('No repository is open');
    (button.element as HTMLButtonElement).focus();
    expect(document.activeElement).toBe(button.element);
    await button.trigger('click');
    expect(onClick).not.toHaveBeenCalled();
    expect(outer).not.toHaveBeenCalled();
    expect(wrapper.emitted('click')).toBeUndefined();
  });

  it('an available one emits click, and carries tooltip and keys', async () => {
    const wrapper = mount(Button, { props: { tooltip: 'Fetch all', keys: 'Ctrl Shift F', variant: 'primary' }, global });
    const button = wrapper.get('button');
    expect(button.attributes('data-variant')).toBe('primary');
    expect(button.attributes('data-tooltip')).toBe('Fetch all');
    expect(button.attributes('data-tooltip-keys')).toBe('Ctrl Shift F');
    expect(button.attributes('aria-description')).toBe('Ctrl Shift F');
    await button.trigger('click');
    expect(wrapper.emitted('click')).toHaveLength(1);
  });
});

describe('IconButton', () => {
  it.each([
    [0, null],
    [7, '7'],
    [1200, '999+'],
  ])('count %i shows %s', (count, shown) => {
    const wrapper = mount(IconButton, { props: { label: 'Changes', count }, global });
    const badge = wrapper.find('[data-testid="icon-button-count"]');
    expect(badge.exists() ? badge.text() : null).toBe(shown);
  });

  it('sets aria-pressed only when given and tooltips the label by default', () => {
    const plain = mount(IconButton, { props: { label: 'Sidebar' }, global }).get('button');
    expect(plain.attributes('aria-pressed')).toBeUndefined();
    expect(plain.attributes('aria-expanded')).toBeUndefined();
    expect(plain.attributes('data-tooltip')).toBe('Sidebar');
    const pressed = mount(IconButton, { props: { label: 'Sidebar', pressed: true, keys: 'Ctrl B' }, global }).get('button');
    expect(pressed.attributes('aria-pressed')).toBe('true');
    expect(pressed.attributes('data-selected')).toBe('true');
    expect(pressed.attributes('aria-description')).toBe('Ctrl B');
  });
});

describe('Progress', () => {
  it.each([
    [150, '100'],
    [-5, '0'],
    [Number.NaN, '0'],
    [42, '42'],
  ])('value %s is shown as %s', (value, shown) => {
    const bar = mount(Progress, { props: { value }, global }).get('[role="progressbar"]');
    expect(bar.attributes('aria-valuenow')).toBe(shown);
    expect(bar.attributes('aria-label')).toBe('Progress');
  });

  it('indeterminate has no value and sweeps', () => {
    const wrapper = mount(Progress, { props: { indeterminate: true }, global });
    expect(wrapper.get('[role="progressbar"]').attributes('aria-valuenow')).toBeUndefined();
    expect(wrapper.get('[role="progressbar"]').attributes('aria-busy')).toBe('true');
    expect(wrapper.get('[data-testid="progress-fill"]').classes()).toContain('progress-sweep');
  });
});

describe('Checkbox', () => {
  it('is mixed when indeterminate and writes its value', async () => {
    const wrapper = mount(Checkbox, { props: { label: 'All', indeterminate: true, modelValue: false }, global });
    expect(wrapper.get('input').attributes('aria-checked')).toBe('mixed');
    await wrapper.get('input').setValue(true);
    expect(wrapper.emitted('update:modelValue')?.[0]).toEqual([true]);
  });
});

describe('ErrorBanner', () => {
  it('toggles the git output', async () => {
    const wrapper = mount(ErrorBanner, { props: { message: 'git refused', output: 'fatal: nope' }, global });
    const toggle = wrapper.get('[data-testid="error-banner-toggle"]');
    expect(toggle.text()).toBe('Show git output');
    expect(wrapper.find('[data-testid="error-banner-output"]').exists()).toBe(false);
    await toggle.trigger('click');
    expect(toggle.attributes('aria-expanded')).toBe('true');
    expect(wrapper.get('[data-testid="error-banner-output"]').text()).toBe('fatal: nope');
    expect(toggle.attributes('aria-controls')).toBe(wrapper.get('[data-testid="error-banner-output"]').attributes('id'));
  });
});

describe('Select', () => {
  const fruit = [
    { value: 'apple', label: 'Apple' },
    { value: 'banana', label: 'Banana' },
    { value: 'blueberry', label: 'Blueberry' },
  ];

  async function openSelect(props: { options: { value: string; label: string; disabled?: boolean }[]; modelValue: string }) {
    const wrapper = mount(Select, { props, attachTo: document.body, global });
    const button = wrapper.get('[data-testid="select-button"]');
    await button.trigger('keydown', { key: 'ArrowDown' });
    return { wrapper, button };
  }
  // The list is not inside the select: it is placed at the end of the page.
  const inPage = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)].map((element) => new DOMWrapper(element));
  const active = (_wrapper: unknown, button: { attributes(name: string): string | undefined }) =>
    document.getElementById(button.attributes('aria-activedescendant')!)!.textContent!.trim();

  it('answers type-ahead: a repeated letter cycles, a quick word searches', async () => {
    vi.useFakeTimers();
    const { wrapper, button } = await openSelect({ options: fruit, modelValue: 'banana' });
    expect(button.attributes('aria-expanded')).toBe('true');
    expect(active(wrapper, button)).toBe('Banana');
    await button.trigger('keydown', { key: 'b' });
    expect(active(wrapper, button)).toBe('Blueberry');
    vi.advanceTimersByTime(100);
    await button.trigger('keydown', { key: 'b' });
    expect(active(wrapper, button)).toBe('Banana');
    vi.advanceTimersByTime(600);
    await button.trigger('keydown', { key: 'b' });
    await button.trigger('keydown', { key: 'l' });
    expect(active(wrapper, button)).toBe('Blueberry');
    await button.trigger('keydown', { key: 'Enter' });
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['blueberry']);
    expect(button.attributes('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(button.element);
  });

  it('opens on the first enabled option when the value matches none, and skips disabled ones', async () => {
    const options = [{ value: 'x', label: 'X', disabled: true }, ...fruit];
    const { wrapper, button } = await openSelect({ options, modelValue: 'none' });
    expect(active(wrapper, button)).toBe('Apple');
    await button.trigger('keydown', { key: 'Home' });
    expect(active(wrapper, button)).toBe('Apple');
    await button.trigger('keydown', { key: 'End' });
    expect(active(wrapper, button)).toBe('Blueberry');
    await button.trigger('keydown', { key: 'PageUp' });
    expect(active(wrapper, button)).toBe('Apple');
    await button.trigger('keydown', { key: 'Escape' });
    expect(button.attributes('aria-expanded')).toBe('false');
    expect(wrapper.emitted('update:modelValue')).toBeUndefined();
  });

  it('chooses with a click on an option and lists the options with their ids', async () => {
    const { wrapper, button } = await openSelect({ options: fruit, modelValue: 'apple' });
    await nextTick();
    const [list] = inPage('[data-testid="option-list"]');
    expect(list!.element.parentElement).toBe(document.body);
    expect(button.attributes('aria-controls')).toBe(list!.attributes('id'));
    const options = inPage('[data-testid="option"]');
    expect(options.map((o) => o.attributes('aria-selected'))).toEqual(['true', 'false', 'false']);
    await options[2]!.trigger('click');
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['blueberry']);
  });

  it('a press outside closes the list and swallows the click that follows it', async () => {
    const outside = document.createElement('button');
    const clicked = vi.fn();
    outside.addEventListener('click', clicked);
    document.body.append(outside);
    const { button } = await openSelect({ options: fruit, modelValue: 'apple' });
    const down = new PointerEvent('pointerdown', { bubbles: true, cancelable: true });
    outside.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    await nextTick();
    expect(button.attributes('aria-expanded')).toBe('false');
    outside.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
    outside.click();
    expect(clicked).not.toHaveBeenCalled();
    await new Promise((resolve) => setTimeout(resolve, 0));
    outside.click();
    expect(clicked).toHaveBeenCalledOnce();
  });
});
