import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import TooltipHost from '../../src/components/overlays/TooltipHost.vue';
import { appI18n } from '../../src/i18n';

let wrapper: ReturnType<typeof mount>;

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = `
    <button id="a" data-tooltip="Fetch" data-tooltip-keys="Ctrl Shift F">a</button>
    <button id="b" data-tooltip="Pull">b</button>
    <div role="treeitem" tabindex="0" id="row" data-tooltip="src/a.ts">row</div>
    <button id="menu" data-tooltip="More" aria-haspopup="menu" aria-expanded="true">m</button>
    <span id="plain">plain</span>
    <div data-tooltip="alpha · main"><span id="cell" data-tooltip="hace 11 meses" data-tooltip-cut>hace 11 meses</span></div>`;
  wrapper = mount(TooltipHost, { attachTo: document.body, global: { plugins: [appI18n] } });
});

afterEach(() => {
  wrapper.unmount();
  vi.useRealTimers();
  document.body.innerHTML = '';
});

const el = (id: string) => document.getElementById(id)!;
const over = (id: string, from: string | null = null) => {
  if (from) el(from).dispatchEvent(new PointerEvent('pointerout', { bubbles: true, relatedTarget: el(id) }));
  el(id).dispatchEvent(new PointerEvent('pointerover', { bubbles: true, relatedTarget: from ? el(from) : null }));
};
const tooltip = () => document.querySelector('[data-testid="tooltip"]');
async function flush() {
  await nextTick();
  await nextTick();
}

describe('TooltipHost', () => {
  it('shows after 500 ms, with its key hint', async () => {
    over('a');
    vi.advanceTimersByTime(499);
    await flush();
    expect(tooltip()).toBeNull();
    vi.advanceTimersByTime(1);
    await flush();
    expect(tooltip()?.textContent).toContain('Fetch');
    expect(tooltip()?.querySelector('kbd')?.textContent).toBe('Ctrl Shift F');
    expect(tooltip()?.getAttribute('role')).toBe('tooltip');
    expect(tooltip()?.getAttribute('aria-hidden')).toBe('true');
  });

  it('moves at once to a neighbour, and waits again after a pause', async () => {
    over('a');
    vi.advanceTimersByTime(500);
    await flush();
    over('b', 'a');
    await flush();
    expect(tooltip()?.textContent).toContain('Pull');
    over('plain', 'b');
    await flush();
    expect(tooltip()).toBeNull();
    vi.advanceTimersByTime(400);
    over('a', 'plain');
    await flush();
    expect(tooltip()).toBeNull();
  });

  it('keeps quiet on a pressed element and on an open pop-up trigger', async () => {
    el('a').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    over('a');
    over('menu');
    vi.advanceTimersByTime(1000);
    await flush();
    expect(tooltip()).toBeNull();
  });

  it('keyboard focus shows after the delay, except on rows', async () => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }));
    el('row').focus();
    vi.advanceTimersByTime(600);
    await flush();
    expect(tooltip()).toBeNull();
    el('b').focus();
    vi.advanceTimersByTime(499);
    await flush();
    expect(tooltip()).toBeNull();
    vi.advanceTimersByTime(1);
    await flush();
    expect(tooltip()?.textContent).toContain('Pull');
    el('b').blur();
    await flush();
    expect(tooltip()).toBeNull();
  });

  it.each([
    ['cut, shows its own whole text', 120, 'hace 11 meses'],
    ['whole, leaves the tooltip to the row around it', 80, 'alpha · main'],
  ])('a cell asking only while cut, when %s', async (_, scrollWidth, shown) => {
    Object.defineProperties(el('cell'), { scrollWidth: { value: scrollWidth }, clientWidth: { value: 80 } });
    over('cell');
    vi.advanceTimersByTime(500);
    await flush();
    expect(tooltip()?.textContent).toContain(shown);
  });
});
