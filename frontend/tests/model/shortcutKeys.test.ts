import { describe, expect, it } from 'vitest';
import {
  captureKeys,
  formatKeys,
  isEditableTarget,
  isPlainKeys,
  matchesKeys,
  parseKeys,
  sameKeys,
  type KeyEventLike,
  type KeyWords,
} from '../../src/model/shortcuts/keys';
import type { Platform } from '../../src/stores/settings/platform';

const press = (key: string, mods: Partial<Omit<KeyEventLike, 'key'>> = {}): KeyEventLike => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe('parseKeys', () => {
  it.each([
    ['shift+mod+p', ['mod', 'shift'], 'p'],
    [' mod + , ', ['mod'], ','],
    ['mod++', ['mod'], ''],
    ['a+b', [], 'b'],
    ['ctrl+ ', ['ctrl'], ' '],
    ['', [], ''],
  ])('%j', (text, modifiers, key) => {
    const parsed = parseKeys(text);
    expect([...parsed.modifiers].sort()).toEqual(modifiers);
    expect(parsed.key).toBe(key);
  });
});

describe('matchesKeys', () => {
  const cases: [string, string, KeyEventLike, Platform, boolean][] = [
    ['mod+k on Linux with Ctrl', 'mod+k', press('k', { ctrlKey: true }), 'linux', true],
    ['mod+k on Linux with Ctrl and upper-case key', 'mod+k', press('K', { ctrlKey: true }), 'linux', true],
    ['mod+k on Linux with the Super key held', 'mod+k', press('k', { ctrlKey: true, metaKey: true }), 'linux', false],
    ['mod+k on macOS with Cmd', 'mod+k', press('k', { metaKey: true }), 'macos', true],
    ['mod+k on macOS with Control', 'mod+k', press('k', { ctrlKey: true }), 'macos', false],
    ['ctrl+tab on macOS with Control', 'ctrl+tab', press('Tab', { ctrlKey: true }), 'macos', true],
    ['ctrl+tab on Windows with Ctrl', 'ctrl+tab', press('Tab', { ctrlKey: true }), 'windows', true],
    ['plain j without modifiers', 'j', press('j'), 'linux', true],
    ['plain j with Ctrl', 'j', press('j', { ctrlKey: true }), 'linux', false],
    ['plain j with Shift', 'j', press('J', { shiftKey: true }), 'linux', false],
    ['shift+f3', 'shift+f3', press('F3', { shiftKey: true }), 'linux', true],
    ['f3 with Shift', 'f3', press('F3', { shiftKey: true }), 'linux', false],
    ['alt+arrowdown', 'alt+arrowdown', press('ArrowDown', { altKey: true }), 'linux', true],
    ['alt+arrowdown without Alt', 'alt+arrowdown', press('ArrowDown'), 'linux', false],
    ['mod+= with "="', 'mod+=', press('=', { ctrlKey: true }), 'linux', true],
    ['mod+= with Shift and "+"', 'mod+=', press('+', { ctrlKey: true, shiftKey: true }), 'linux', true],
    ['mod+= with the keypad "+"', 'mod+=', press('+', { ctrlKey: true }), 'linux', true],
    ['mod+- with "-"', 'mod+-', press('-', { ctrlKey: true }), 'linux', true],
    ['mod+, with ","', 'mod+,', press(',', { ctrlKey: true }), 'linux', true],
    ['a string without a key', 'mod', press('Control', { ctrlKey: true }), 'linux', false],
    // WebKitGTK names Shift+Tab's key "Unidentified": the physical key decides.
    [
      'shift+ctrl+tab with an unnamed key',
      'shift+ctrl+tab',
      press('Unidentified', { code: 'Tab', ctrlKey: true, shiftKey: true }),
      'linux',
      true,
    ],
    [
      'ctrl+tab with an unnamed Tab and Shift',
      'ctrl+tab',
      press('Unidentified', { code: 'Tab', ctrlKey: true, shiftKey: true }),
      'linux',
      false,
    ],
    ['mod+k with an unnamed key on KeyK', 'mod+k', press('Unidentified', { code: 'KeyK', ctrlKey: true }), 'linux', true],
    ['mod+1 with an unnamed key on Digit1', 'mod+1', press('Unidentified', { code: 'Digit1', ctrlKey: true }), 'linux', true],
    ['an unnamed key without a code', 'shift+ctrl+tab', press('Unidentified', { ctrlKey: true, shiftKey: true }), 'linux', false],
  ];
  it.each(cases)('%s', (_name, keys, event, platform, expected) => {
    expect(matchesKeys(keys, event, platform)).toBe(expected);
  });
});

describe('formatKeys', () => {
  const english: KeyWords = {
    shift: 'Shift',
    space: 'Space',
    backspace: 'Backspace',
    delete: 'Delete',
    home: 'Home',
    end: 'End',
    pageUp: 'PgUp',
    pageDown: 'PgDn',
  };
  it.each([
    ['shift+mod+p', 'windows', 'Ctrl Shift P'],
    ['shift+mod+p', 'macos', '⇧⌘P'],
    ['backspace', 'linux', 'Backspace'],
    ['backspace', 'macos', '⌫'],
    ['j', 'linux', 'j'],
    ['mod+k', 'linux', 'Ctrl K'],
    ['f3', 'linux', 'F3'],
    ['shift+f3', 'macos', '⇧F3'],
    ['ctrl+tab', 'macos', '⌃⇥'],
    ['shift+ctrl+tab', 'linux', 'Ctrl Shift Tab'],
    ['alt+arrowdown', 'linux', 'Alt ↓'],
    ['alt+arrowup', 'macos', '⌥↑'],
    ['mod+enter', 'windows', 'Ctrl ↵'],
    ['escape', 'linux', 'esc'],
    ['mod+ ', 'linux', 'Ctrl Space'],
    ['mod+=', 'macos', '⌘='],
    ['ctrl+mod+alt+shift+x', 'macos', '⌃⌥⇧⌘X'],
    ['shift+pageup', 'linux', 'Shift PgUp'],
    ['delete', 'windows', 'Delete'],
  ] as [string, Platform, string][])('%j on %s', (keys, platform, shown) => {
    expect(formatKeys(keys, platform, english)).toBe(shown);
  });
});

describe('sameKeys', () => {
  it.each([
    ['ctrl+tab', 'mod+tab', 'windows', true],
    ['ctrl+tab', 'mod+tab', 'macos', false],
    ['shift+mod+p', 'mod+shift+p', 'linux', true],
    ['mod+p', 'shift+mod+p', 'linux', false],
    ['k', 'k', 'linux', true],
    ['k', 'j', 'linux', false],
    ['ctrl+mod+k', 'mod+k', 'linux', true],
  ] as [string, string, Platform, boolean][])('%j vs %j on %s', (a, b, platform, expected) => {
    expect(sameKeys(a, b, platform)).toBe(expected);
  });
});

describe('captureKeys', () => {
  it.each([
    [press('Shift', { shiftKey: true }), 'linux', null],
    [press('Control', { ctrlKey: true }), 'linux', null],
    [press('Meta', { metaKey: true }), 'macos', null],
    [press('k'), 'linux', 'k'],
    [press('K', { ctrlKey: true, shiftKey: true, altKey: true }), 'linux', 'alt+shift+mod+k'],
    [press('k', { ctrlKey: true, metaKey: true }), 'macos', 'ctrl+mod+k'],
    [press('Tab', { ctrlKey: true }), 'windows', 'mod+tab'],
    [press('F5'), 'linux', 'f5'],
  ] as [KeyEventLike, Platform, string | null][])('%j on %s', (event, platform, expected) => {
    expect(captureKeys(event, platform)).toBe(expected);
  });
});

describe('plain keys and editable targets', () => {
  it.each([
    ['j', true],
    ['backspace', true],
    ['f3', false],
    ['f12', false],
    ['shift+f3', false],
    ['mod+k', false],
  ])('%j plain: %s', (keys, plain) => {
    expect(isPlainKeys(keys)).toBe(plain);
  });

  it('tells text fields from other controls', () => {
    const make = (html: string) => {
      const host = document.createElement('div');
      host.innerHTML = html;
      return host.firstElementChild;
    };
    expect(isEditableTarget(make('<input>'))).toBe(true);
    expect(isEditableTarget(make('<input type="search">'))).toBe(true);
    expect(isEditableTarget(make('<input type="checkbox">'))).toBe(false);
    expect(isEditableTarget(make('<textarea></textarea>'))).toBe(true);
    expect(isEditableTarget(make('<select></select>'))).toBe(true);
    expect(isEditableTarget(make('<button></button>'))).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});
