import { afterEach, describe, expect, it } from 'vitest';
import { useFocusTrap } from '../../src/composables/focus';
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
