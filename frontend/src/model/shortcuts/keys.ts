import type { Platform } from '../../stores/settings/platform';

// Key strings: lower-case names joined by "+", such as "shift+mod+p".
// "mod" is Cmd on macOS and Ctrl elsewhere; "ctrl" is always Control.

export type Modifier = 'mod' | 'ctrl' | 'shift' | 'alt';

export interface ParsedKeys {
  modifiers: Set<Modifier>;
  /** The non-modifier key, lower-case; "" when the string names none. */
  key: string;
}

/** The key fields of a keyboard event that matching reads. */
export interface KeyEventLike {
  key: string;
  /** The physical key; read where WebKitGTK names the key "Unidentified" (Shift+Tab). */
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierNames: ReadonlySet<string> = new Set(['mod', 'ctrl', 'shift', 'alt']);

export function parseKeys(text: string): ParsedKeys {
  const modifiers = new Set<Modifier>();
  let key = '';
  for (const part of text.split('+')) {
    const name = part.trim();
    // A part made only of blanks is the space key, not an empty name.
    if (name === '') {
      if (part.length > 0) key = ' ';
      continue;
    }
    if (modifierNames.has(name)) modifiers.add(name as Modifier);
    else key = name;
  }
  return { modifiers, key };
}

/** The lower-case name of the pressed key, from the physical key when the key has no name. */
export function pressedKey(event: KeyEventLike): string {
  const key = event.key.toLowerCase();
  if (key !== 'unidentified' || !event.code) return key;
  return event.code.replace(/^(Key|Digit)(?=.)/, '').toLowerCase();
}

export function matchesKeys(text: string, event: KeyEventLike, platform: Platform): boolean {
  const { modifiers, key } = parseKeys(text);
  if (key === '') return false;
  if (platform === 'macos') {
    if (event.metaKey !== modifiers.has('mod') || event.ctrlKey !== modifiers.has('ctrl')) return false;
  } else {
    if (event.metaKey) return false;
    if (event.ctrlKey !== (modifiers.has('mod') || modifiers.has('ctrl'))) return false;
  }
  if (event.altKey !== modifiers.has('alt')) return false;
  const pressed = pressedKey(event);
  // "=" shares its key with "+": mod+= fires with or without Shift, and on the keypad's "+".
  if (key === '=' && !modifiers.has('shift')) return pressed === '=' || pressed === '+';
  return event.shiftKey === modifiers.has('shift') && pressed === key;
}

function canonical(text: string, platform: Platform): string {
  const { modifiers, key } = parseKeys(text);
  const names = [...modifiers].map((name) => (platform !== 'macos' && name === 'ctrl' ? 'mod' : name));
  return `${[...new Set(names)].sort().join('+')}|${key}`;
}

export function sameKeys(a: string, b: string, platform: Platform): boolean {
  return canonical(a, platform) === canonical(b, platform);
}

/**
 * The names of the keys a language names with words of its own (the page's
 * catalogue gives them); the others show as symbols or as their own name.
 */
export interface KeyWords {
  shift: string;
  space: string;
  backspace: string;
  delete: string;
  home: string;
  end: string;
  pageUp: string;
  pageDown: string;
}

function keyLabel(key: string, platform: Platform, withModifier: boolean, words: KeyWords): string {
  const mac = platform === 'macos';
  switch (key) {
    case 'escape':
      return 'esc';
    case 'enter':
      return '↵';
    case 'arrowup':
      return '↑';
    case 'arrowdown':
      return '↓';
    case 'arrowleft':
      return '←';
    case 'arrowright':
      return '→';
    case 'backspace':
      return mac ? '⌫' : words.backspace;
    case ' ':
      return words.space;
    case 'tab':
      return mac ? '⇥' : 'Tab';
    case 'delete':
      return words.delete;
    case 'home':
      return words.home;
    case 'end':
      return words.end;
    case 'pageup':
      return words.pageUp;
    case 'pagedown':
      return words.pageDown;
  }
  if ([...key].length === 1) return withModifier ? key.toUpperCase() : key;
  return key.charAt(0).toUpperCase() + key.slice(1);
}

/** The display form of a key string for the platform in the words of the page's language ("Ctrl Shift P", "⇧⌘P"). */
export function formatKeys(text: string, platform: Platform, words: KeyWords): string {
  const { modifiers, key } = parseKeys(text);
  const label = key === '' ? '' : keyLabel(key, platform, modifiers.size > 0, words);
  if (platform === 'macos') {
    const symbols = [
      modifiers.has('ctrl') ? '⌃' : '',
      modifiers.has('alt') ? '⌥' : '',
      modifiers.has('shift') ? '⇧' : '',
      modifiers.has('mod') ? '⌘' : '',
    ];
    return symbols.join('') + label;
  }
  const names: string[] = [];
  if (modifiers.has('mod') || modifiers.has('ctrl')) names.push('Ctrl');
  if (modifiers.has('alt')) names.push('Alt');
  if (modifiers.has('shift')) names.push(words.shift);
  if (label !== '') names.push(label);
  return names.join(' ');
}

const modifierKeys: ReadonlySet<string> = new Set(['control', 'shift', 'alt', 'meta', 'os']);

/** The key string of a pressed combination, or null for a modifier key on its own. */
export function captureKeys(event: KeyEventLike, platform: Platform): string | null {
  const key = event.key.toLowerCase();
  if (modifierKeys.has(key)) return null;
  const names: string[] = [];
  if (event.altKey) names.push('alt');
  if (event.shiftKey) names.push('shift');
  if (platform === 'macos' && event.ctrlKey) names.push('ctrl');
  if (platform === 'macos' ? event.metaKey : event.ctrlKey) names.push('mod');
  names.push(key);
  return names.join('+');
}

/** A plain key string is one key without modifiers, function keys excepted. */
export function isPlainKeys(text: string): boolean {
  return !text.includes('+') && !/^f\d{1,2}$/.test(text.trim());
}

const nonTextInputs: ReadonlySet<string> = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** Whether typing in this element means text: text-like inputs, text areas, selects, editable content. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return !nonTextInputs.has(target.type.toLowerCase());
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

const modalScopes = '[role="dialog"], [role="menu"], [data-floating-panel]';

/** Whether an element lies inside a dialog, a menu or a floating panel. */
export function isInsideModalScope(element: EventTarget | null): boolean {
  return element instanceof Element && element.closest(modalScopes) !== null;
}
