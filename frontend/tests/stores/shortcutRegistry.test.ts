import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  applyCapture,
  applyShortcutOverrides,
  checkCapture,
  createShortcutRegistry,
  resetShortcutRow,
  unlessDialog,
} from '../../src/stores/shortcutRegistry';
import { shortcutTable } from '../../src/model/shortcuts/table';

function keydown(target: EventTarget, key: string, mods: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(event);
  return event;
}

function mount(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  return host;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('shortcut table', () => {
  it('holds 44 actions with unique ids', () => {
    expect(shortcutTable).toHaveLength(44);
    expect(new Set(shortcutTable.map((b) => b.id)).size).toBe(44);
    expect(shortcutTable[0]!.id).toBe('palette');
    expect(shortcutTable.at(-1)!.id).toBe('zoom-reset');
  });
});

describe('registry', () => {
  it('stacks handlers: the last one runs, the earlier one returns when it goes', () => {
    const registry = createShortcutRegistry('linux');
    const first = vi.fn();
    const second = vi.fn();
    const removeFirst = registry.register('palette', first);
    const removeSecond = registry.register('palette', second);
    expect(registry.run('palette')).toBe(true);
    expect(second).toHaveBeenCalledOnce();
    removeSecond();
    registry.run('palette');
    expect(first).toHaveBeenCalledOnce();
    removeFirst();
    expect(registry.isActive('palette')).toBe(false);
    expect(registry.run('palette')).toBe(false);
  });

  it('rebinds known ids only and formats hints', () => {
    const registry = createShortcutRegistry('windows');
    expect(registry.hint('push')).toBe('Ctrl Shift P');
    applyShortcutOverrides(registry, { push: 'alt+p', nope: 'mod+x' });
    expect(registry.binding('push')!.keys).toBe('alt+p');
    expect(registry.defaultKeys('push')).toBe('shift+mod+p');
    expect(registry.binding('nope')).toBeUndefined();
    expect(registry.hint('nope')).toBe('');
  });

  it('leaves plain keys to text fields but lets combinations and function keys through', () => {
    const registry = createShortcutRegistry('linux');
    const find = vi.fn();
    const findNext = vi.fn();
    const nextRow = vi.fn();
    registry.register('find', find);
    registry.register('find-next', findNext);
    registry.register('next-row', nextRow);
    const input = mount('<input>').querySelector('input')!;
    expect(registry.dispatch(keydown(input, 'j'))).toBe(false);
    expect(nextRow).not.toHaveBeenCalled();
    expect(registry.dispatch(keydown(input, 'f', { ctrlKey: true }))).toBe(true);
    expect(find).toHaveBeenCalledOnce();
    expect(registry.dispatch(keydown(input, 'F3'))).toBe(true);
    expect(findNext).toHaveBeenCalledOnce();
    const button = mount('<button>b</button>').querySelector('button')!;
    const event = keydown(button, 'j');
    expect(registry.dispatch(event)).toBe(true);
    expect(event.defaultPrevented).toBe(true);
    expect(nextRow).toHaveBeenCalledOnce();
  });

  it('inside a dialog runs only global bindings, and unlessDialog ones not at all', () => {
    const registry = createShortcutRegistry('linux');
    const stage = vi.fn();
    const zoom = vi.fn();
    const sidebar = vi.fn();
    registry.register('stage-file', stage);
    registry.register('zoom-in', zoom);
    registry.register('toggle-sidebar', unlessDialog(sidebar));
    const button = mount('<div role="dialog"><button>x</button></div>').querySelector('button')!;
    button.focus();
    expect(registry.dispatch(keydown(button, 's'))).toBe(false);
    registry.dispatch(keydown(button, '=', { ctrlKey: true }));
    registry.dispatch(keydown(button, 'b', { ctrlKey: true }));
    expect(stage).not.toHaveBeenCalled();
    expect(zoom).toHaveBeenCalledOnce();
    expect(sidebar).not.toHaveBeenCalled();

    // A modal dialog holds them even while the focus has fallen to the page body.
    button.closest('[role="dialog"]')!.setAttribute('aria-modal', 'true');
    button.blur();
    registry.dispatch(keydown(document.body, 'b', { ctrlKey: true }));
    expect(sidebar).not.toHaveBeenCalled();
  });

  it('while a modal dialog is open lets no screen key reach what lies behind it, wherever the focus is', () => {
    const registry = createShortcutRegistry('linux');
    const reviewed = vi.fn();
    const zoom = vi.fn();
    registry.register('mark-reviewed', reviewed);
    registry.register('zoom-in', zoom);
    const row = mount('<div role="tree"><div role="treeitem" tabindex="0">a.ts</div></div>').querySelector<HTMLElement>(
      '[role="treeitem"]',
    )!;
    row.focus();
    const dialog = mount('<div role="dialog" aria-modal="true"><input></div>');
    expect(registry.dispatch(keydown(row, 'r'))).toBe(false);
    registry.dispatch(keydown(row, '=', { ctrlKey: true }));
    expect(reviewed).not.toHaveBeenCalled();
    expect(zoom).toHaveBeenCalledOnce();
    dialog.remove();
    expect(registry.dispatch(keydown(row, 'r'))).toBe(true);
    expect(reviewed).toHaveBeenCalledOnce();
  });

  it('ignores events already handled and picks the first binding in table order', () => {
    const registry = createShortcutRegistry('linux');
    const nextRow = vi.fn();
    const nextFile = vi.fn();
    registry.register('next-file', nextFile);
    registry.register('next-row', nextRow);
    const target = mount('<div tabindex="0"></div>').firstElementChild!;
    const handled = new KeyboardEvent('keydown', { key: 'j', cancelable: true });
    handled.preventDefault();
    expect(registry.dispatch(handled)).toBe(false);
    registry.dispatch(keydown(target, 'j'));
    expect(nextRow).toHaveBeenCalledOnce();
    expect(nextFile).not.toHaveBeenCalled();
  });
});

describe('capture', () => {
  const rows = {
    settings: [['settings']],
    hunks: [['next-hunk'], ['previous-hunk']],
    rows: [
      ['next-row', 'next-file'],
      ['previous-row', 'previous-file'],
    ],
    tabs: [['next-tab'], ['previous-tab']],
  };
  const cases: [string, string | null, string[][], string, ReturnType<typeof checkCapture>][] = [
    ['a modifier alone', null, rows.settings, 'linux', { reason: 'modifier-only' }],
    ['a plain key for a global action', 'k', rows.settings, 'linux', { reason: 'plain' }],
    ['a plain key taken by the first binding with it', 'k', rows.hunks, 'linux', { reason: 'taken', by: 'previous-row' }],
    ['Ctrl+Tab for another action on Windows', 'mod+tab', rows.settings, 'windows', { reason: 'taken', by: 'next-tab' }],
    ['the keys of another id of the same row', 'k', rows.rows, 'linux', null],
    ['free keys', 'mod+j', rows.rows, 'linux', null],
  ];
  it.each(cases)('%s', (_name, keys, groups, platform, expected) => {
    const registry = createShortcutRegistry(platform as 'linux' | 'windows');
    expect(checkCapture(keys, groups[0]!, groups.flat(), registry)).toEqual(expected);
  });

  it('stores captured keys, and drops the entry when they are the defaults', () => {
    const registry = createShortcutRegistry('linux');
    let overrides = applyCapture(registry, ['next-row', 'next-file'], 'mod+j', { push: 'alt+p' });
    expect(overrides).toEqual({ push: 'alt+p', 'next-row': 'mod+j', 'next-file': 'mod+j' });
    expect(registry.binding('next-file')!.keys).toBe('mod+j');
    overrides = applyCapture(registry, ['next-tab'], 'mod+tab', { ...overrides, 'next-tab': 'alt+t' });
    expect(overrides['next-tab']).toBeUndefined();
    expect(registry.binding('next-tab')!.keys).toBe('ctrl+tab');
    overrides = resetShortcutRow(registry, ['next-row', 'next-file'], overrides);
    expect(overrides).toEqual({ push: 'alt+p' });
    expect(registry.binding('next-row')!.keys).toBe('j');
  });
});
