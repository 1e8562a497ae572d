import { onUnmounted, ref, type Ref } from 'vue';
import { captureKeys, sameKeys } from '../../model/shortcuts/keys';
import { shortcutRegistry, type ShortcutRegistry } from '../../stores/shortcutRegistry';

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

export interface CaptureState {
  row: string;
  groups: readonly (readonly string[])[];
  groupIndex: number;
}

export interface ShortcutCaptureOptions {
  overrides: () => Readonly<Record<string, string>>;
  write: (overrides: Record<string, string>) => void;
  registry?: ShortcutRegistry;
  target?: EventTarget;
}

export interface ShortcutCapture {
  state: Ref<CaptureState | null>;
  refusal: Ref<CaptureRefusal | null>;
  start(row: string, groups: readonly (readonly string[])[]): void;
  stop(): void;
  reset(row: string, groups: readonly (readonly string[])[]): void;
}

/**
 * The shortcut panel's capture: while running, a capturing key-down listener
 * on the window sees every key before anything else and stops it.
 */
export function useShortcutCapture(options: ShortcutCaptureOptions): ShortcutCapture {
  const registry = options.registry ?? shortcutRegistry();
  const target = options.target ?? window;
  const state = ref<CaptureState | null>(null);
  const refusal = ref<CaptureRefusal | null>(null);

  const onKeydown = (event: Event) => {
    if (!(event instanceof KeyboardEvent) || !state.value) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.key === 'Escape') {
      stop();
      return;
    }
    const { groups, groupIndex } = state.value;
    const group = groups[groupIndex] ?? [];
    const keys = captureKeys(event, registry.platform);
    const refused = checkCapture(keys, group, groups.flat(), registry);
    if (refused || keys === null) {
      refusal.value = refused;
      return;
    }
    refusal.value = null;
    options.write(applyCapture(registry, group, keys, options.overrides()));
    if (groupIndex + 1 < groups.length) state.value = { ...state.value, groupIndex: groupIndex + 1 };
    else stop();
  };

  function start(row: string, groups: readonly (readonly string[])[]) {
    if (!state.value) target.addEventListener('keydown', onKeydown, true);
    state.value = { row, groups, groupIndex: 0 };
    refusal.value = null;
  }

  function stop() {
    if (state.value) target.removeEventListener('keydown', onKeydown, true);
    state.value = null;
    refusal.value = null;
  }

  function reset(row: string, groups: readonly (readonly string[])[]) {
    stop();
    void row;
    options.write(resetShortcutRow(registry, groups.flat(), options.overrides()));
  }

  onUnmounted(stop);
  return { state, refusal, start, stop, reset };
}
