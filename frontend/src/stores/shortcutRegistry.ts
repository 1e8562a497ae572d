// The window's shortcut registry: the table's bindings with the keys the user
// chose, and the handlers of the actions that are mounted now; the window's
// key-downs handed to it, and the rules by which new keys are taken.
import { ref } from 'vue';
import { appI18n } from '../i18n';
import {
  formatKeys,
  isEditableTarget,
  isInsideModalScope,
  isPlainKeys,
  matchesKeys,
  sameKeys,
  type KeyWords,
} from '../model/shortcuts/keys';
import { shortcutTable, type ShortcutBinding } from '../model/shortcuts/table';
import { detectPlatform, type Platform } from './settings/platform';

export type ShortcutHandler = (event: KeyboardEvent) => void;

export interface ShortcutRegistry {
  readonly platform: Platform;
  list(): ShortcutBinding[];
  binding(id: string): ShortcutBinding | undefined;
  defaultKeys(id: string): string | undefined;
  /** The display form of a key string in the page's language. */
  keys(text: string): string;
  /** The display form of the current keys of action `id`. */
  hint(id: string): string;
  rebind(id: string, keys: string): void;
  register(id: string, handler: ShortcutHandler): () => void;
  isActive(id: string): boolean;
  run(id: string): boolean;
  dispatch(event: KeyboardEvent): boolean;
}

/** The key names of the page's language; read where a key shows, so it follows a change of language. */
function keyWords(): KeyWords {
  const { t } = appI18n.global;
  return {
    shift: t('statusBar.shiftKey'),
    space: t('statusBar.spaceKey'),
    backspace: t('statusBar.backspaceKey'),
    delete: t('statusBar.deleteKey'),
    home: t('statusBar.homeKey'),
    end: t('statusBar.endKey'),
    pageUp: t('statusBar.pageUpKey'),
    pageDown: t('statusBar.pageDownKey'),
  };
}

export function createShortcutRegistry(platform: Platform = detectPlatform()): ShortcutRegistry {
  const bindings = new Map<string, ShortcutBinding>(shortcutTable.map((binding) => [binding.id, { ...binding }]));
  const handlers = new Map<string, ShortcutHandler[]>();
  // Bumped on every change so that hints and `isActive` read reactively.
  const version = ref(0);

  const lastHandler = (id: string) => handlers.get(id)?.at(-1);

  return {
    platform,
    list: () => {
      void version.value;
      return [...bindings.values()];
    },
    binding: (id) => {
      void version.value;
      return bindings.get(id);
    },
    defaultKeys: (id) => shortcutTable.find((binding) => binding.id === id)?.keys,
    keys: (text) => formatKeys(text, platform, keyWords()),
    hint(id) {
      void version.value;
      const binding = bindings.get(id);
      return binding ? formatKeys(binding.keys, platform, keyWords()) : '';
    },
    rebind(id, keys) {
      const binding = bindings.get(id);
      if (!binding) return;
      binding.keys = keys;
      version.value++;
    },
    register(id, handler) {
      const stack = handlers.get(id) ?? [];
      stack.push(handler);
      handlers.set(id, stack);
      version.value++;
      return () => {
        const current = handlers.get(id);
        if (!current) return;
        const index = current.lastIndexOf(handler);
        if (index < 0) return;
        current.splice(index, 1);
        if (current.length === 0) handlers.delete(id);
        version.value++;
      };
    },
    isActive(id) {
      void version.value;
      return handlers.has(id);
    },
    run(id) {
      const handler = lastHandler(id);
      if (!handler) return false;
      handler(new KeyboardEvent('keydown', { key: '' }));
      return true;
    },
    dispatch(event) {
      if (event.defaultPrevented) return false;
      const editable = isEditableTarget(event.target);
      // Nothing but the global actions reaches what lies behind a modal, wherever the focus is.
      const modal =
        isInsideModalScope(event.target) ||
        (typeof document !== 'undefined' && isInsideModalScope(document.activeElement)) ||
        modalDialogOpen();
      for (const binding of bindings.values()) {
        const handler = lastHandler(binding.id);
        if (!handler) continue;
        if (!matchesKeys(binding.keys, event, platform)) continue;
        if (editable && isPlainKeys(binding.keys)) continue;
        if (modal && binding.scope !== 'global') continue;
        event.preventDefault();
        handler(event);
        return true;
      }
      return false;
    },
  };
}

let windowRegistry: ShortcutRegistry | null = null;

/** The window's registry, created on first use with the detected platform. */
export function shortcutRegistry(): ShortcutRegistry {
  windowRegistry ??= createShortcutRegistry();
  return windowRegistry;
}

/** Replaces the window's registry (tests, or a start-up that knows the platform). */
export function setShortcutRegistry(registry: ShortcutRegistry): void {
  windowRegistry = registry;
}

/** Sends every key-down on `target` to the registry; answers the removal. */
export function listenShortcuts(target: EventTarget = window): () => void {
  const listener = (event: Event) => {
    if (event instanceof KeyboardEvent) shortcutRegistry().dispatch(event);
  };
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}

/** Applies the stored overrides of actions that exist; unknown ids are ignored. */
export function applyShortcutOverrides(registry: ShortcutRegistry, overrides: Record<string, string>): void {
  for (const [id, keys] of Object.entries(overrides)) registry.rebind(id, keys);
}

export type CaptureRefusal = { reason: 'modifier-only' } | { reason: 'plain' } | { reason: 'taken'; by: string };

/**
 * Why `keys` (null: a modifier pressed alone) may not go to `group`, or null
 * when it may. `rowIds` are the ids of the whole row, which may keep their keys.
 */
export function checkCapture(
  keys: string | null,
  group: readonly string[],
  rowIds: readonly string[],
  registry: ShortcutRegistry,
): CaptureRefusal | null {
  if (keys === null) return { reason: 'modifier-only' };
  const first = group[0] === undefined ? undefined : registry.binding(group[0]);
  if (!keys.includes('+') && first?.scope === 'global') return { reason: 'plain' };
  for (const binding of registry.list()) {
    if (rowIds.includes(binding.id)) continue;
    if (sameKeys(keys, binding.keys, registry.platform)) return { reason: 'taken', by: binding.id };
  }
  return null;
}

/** Rebinds every action of `group`; answers the new overrides record. */
export function applyCapture(
  registry: ShortcutRegistry,
  group: readonly string[],
  keys: string,
  overrides: Readonly<Record<string, string>>,
): Record<string, string> {
  const next = { ...overrides };
  for (const id of group) {
    const defaults = registry.defaultKeys(id);
    if (defaults !== undefined && sameKeys(keys, defaults, registry.platform)) {
      registry.rebind(id, defaults);
      delete next[id];
    } else {
      registry.rebind(id, keys);
      next[id] = keys;
    }
  }
  return next;
}

/** Gives every action of a row its default keys back; answers the new overrides record. */
export function resetShortcutRow(
  registry: ShortcutRegistry,
  rowIds: readonly string[],
  overrides: Readonly<Record<string, string>>,
): Record<string, string> {
  const next = { ...overrides };
  for (const id of rowIds) {
    const defaults = registry.defaultKeys(id);
    if (defaults !== undefined) registry.rebind(id, defaults);
    delete next[id];
  }
  return next;
}

/** Whether a modal dialog or sheet is open, wherever the focus is. */
export function modalDialogOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}

/**
 * A handler that does nothing while the focus is inside a dialog or a menu, or
 * while a modal dialog is open at all (the focus may sit on the page body
 * for a moment, and what lies under the dialog must not change meanwhile).
 */
export function unlessDialog(handler: ShortcutHandler): ShortcutHandler {
  return (event) => {
    if (typeof document !== 'undefined') {
      const focused = document.activeElement;
      if (focused instanceof Element && focused.closest('[role="dialog"], [role="menu"]')) return;
      if (modalDialogOpen()) return;
    }
    handler(event);
  };
}
