import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { useFocusKeeper, useFocusTrap, useModalFocus } from '../../src/composables/focus';
import { keepFocusOnMousedown } from '../../src/helpers';

afterEach(() => {
  document.body.innerHTML = '';
});

function panel(html: string): HTMLElement {
  const element = document.createElement('div');
  element.innerHTML = html;
  document.body.append(element);
  return element;
}

describe('focus trap', () => {
  it('lists focusable elements, skipping disabled, hidden and tabindex -1 ones', () => {
    const root = panel(`
      <a href="#">link</a><a>no href</a>
      <button>ok</button><button disabled>off</button>
      <input><input type="hidden"><input disabled>
      <select></select><textarea></textarea>
      <div tabindex="0">div</div><div tabindex="-1">skip</div>
      <div hidden><button>hidden</button></div>`);
    const names = useFocusTrap(root)
      .focusables()
      .map((element) => element.tagName.toLowerCase());
    expect(names).toEqual(['a', 'button', 'input', 'select', 'textarea', 'div']);
  });

  it.each([
    ['a focusable marked element', '<button>first</button><button data-autofocus>marked</button>', 'marked'],
    ['the first focusable inside a marked element', '<button>first</button><div data-autofocus><input placeholder="inner"></div>', 'inner'],
    ['the first focusable', '<span>text</span><button>first</button>', 'first'],
  ])('autofocus picks %s', (_name, html, expected) => {
    const target = useFocusTrap(panel(html)).autofocusTarget()!;
    expect(target.textContent || target.getAttribute('placeholder')).toBe(expected);
  });

  it.each([
    ['Tab on the last', { key: 'Tab' }, 'c', 'a'],
    ['Shift+Tab on the first', { key: 'Tab', shiftKey: true }, 'a', 'c'],
    // WebKitGTK's Shift+Tab (GTK's ISO_Left_Tab) has no key name, only its code.
    ['WebKitGTK Shift+Tab on the first', { key: 'Unidentified', code: 'Tab', shiftKey: true }, 'a', 'c'],
  ])('wraps %s', (_name, init, from, to) => {
    const root = panel('<button>a</button><button>b</button><button>c</button>');
    const buttons = [...root.querySelectorAll('button')];
    buttons.find((b) => b.textContent === from)!.focus();
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
    expect(useFocusTrap(root).onKeydown(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement?.textContent).toBe(to);
  });

  it('leaves other keys and inner Tabs to the browser', () => {
    const root = panel('<button>a</button><button>b</button>');
    root.querySelector('button')!.focus();
    const trap = useFocusTrap(root);
    expect(trap.onKeydown(new KeyboardEvent('keydown', { key: 'Tab' }))).toBe(false);
    expect(trap.onKeydown(new KeyboardEvent('keydown', { key: 'Unidentified', code: 'KeyA' }))).toBe(false);
  });

  it('autofocus falls back to the container', () => {
    const root = panel('<span>nothing</span>');
    expect(useFocusTrap(root).autofocusTarget()).toBe(root);
  });
});

describe('keepFocusOnMousedown', () => {
  it('keeps the focus for presses that miss focusable elements', () => {
    const root = panel('<p>text</p><button>act</button>');
    const press = (target: Element) => {
      const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      root.addEventListener('mousedown', keepFocusOnMousedown, { once: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press(root.querySelector('p')!)).toBe(true);
    expect(press(root.querySelector('button')!)).toBe(false);
  });
});

describe('the frame keeping the focus', () => {
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
  // A list of rows, each a focus stop with a button, inside the main view.
  function screen() {
    const frame = mount(defineComponent({ setup: () => (useFocusKeeper(), () => null) }), { attachTo: document.body });
    const main = panel(
      `<main><ul>${['a', 'b', 'c'].map((name) => `<li tabindex="-1" data-name="${name}"><button>${name}</button></li>`).join('')}</ul></main>`,
    );
    const row = (name: string) => main.querySelector<HTMLElement>(`[data-name="${name}"]`)!;
    const focused = () => (document.activeElement as HTMLElement | null)?.closest<HTMLElement>('[data-name]')?.dataset.name ?? null;
    return { frame, main, row, focused };
  }

  it.each([
    ['its row goes', (row: (name: string) => HTMLElement) => row('b').remove(), 'c'],
    ['its row goes inert on its way out', (row: (name: string) => HTMLElement) => row('b').setAttribute('inert', ''), 'c'],
    ['its control goes and its row stays', (row: (name: string) => HTMLElement) => row('b').querySelector('button')!.remove(), 'b'],
    ['the last row goes', (row: (name: string) => HTMLElement) => row('c').remove(), 'b', 'c'],
  ])('gives the focus of a control whose place goes to what now stands there: %s', async (_name, take, expected, from = 'b') => {
    const { frame, row, focused } = screen();
    row(from).querySelector('button')!.focus();
    take(row);
    await flush();
    expect(focused()).toBe(expected);
    frame.unmount();
  });

  it('gives the focus of a list that goes to the part of the screen that holds it, else to the main view', async () => {
    const frame = mount(defineComponent({ setup: () => (useFocusKeeper(), () => null) }), { attachTo: document.body });
    panel(`<main><button data-name="screen">first</button>
      <section data-focus-holder><ul><li><button data-name="row">x</button></li></ul><button data-name="add">Add</button></section>
      <section><ol><li><button data-name="other">y</button></li></ol></section></main>`);
    const named = (name: string) => document.querySelector<HTMLElement>(`[data-name="${name}"]`)!;
    for (const [row, expected] of [
      ['row', 'add'],
      ['other', 'screen'],
    ] as const) {
      named(row).focus();
      named(row).closest('ul, ol')!.remove();
      await flush();
      expect((document.activeElement as HTMLElement).dataset.name).toBe(expected);
    }
    frame.unmount();
  });

  it('leaves the focus where a press of the pointer on nothing put it', async () => {
    const { frame, row } = screen();
    row('a').querySelector('button')!.focus();
    document.dispatchEvent(new Event('pointerdown'));
    (document.activeElement as HTMLElement).blur();
    document.dispatchEvent(new Event('pointerup'));
    await flush();
    expect(document.activeElement).toBe(document.body);
    frame.unmount();
  });

  it('keeps the focus inside the modal on top, wherever something behind moves it, except into a menu', async () => {
    const { frame, row } = screen();
    row('a').querySelector('button')!.focus();
    const open = ref(true);
    const modal = mount(
      defineComponent({
        setup() {
          const element = ref<HTMLElement | null>(null);
          const { onKeydown } = useModalFocus(element, () => (open.value = false));
          return () => h('div', { ref: element, role: 'dialog', tabindex: -1, onKeydown }, [h('input', { 'data-name': 'field' })]);
        },
      }),
      { attachTo: document.body },
    );
    await nextTick();
    expect((document.activeElement as HTMLElement).dataset.name).toBe('field');
    // An opener that focuses its own button once the modal is shown.
    row('c').querySelector('button')!.focus();
    expect((document.activeElement as HTMLElement).dataset.name).toBe('field');
    const menu = panel('<div role="menu"><button role="menuitem">Copy</button></div>');
    menu.querySelector('button')!.focus();
    expect(document.activeElement?.textContent).toBe('Copy');
    modal.unmount();
    row('c').querySelector('button')!.focus();
    expect(document.activeElement?.textContent).toBe('c');
    frame.unmount();
  });
});
