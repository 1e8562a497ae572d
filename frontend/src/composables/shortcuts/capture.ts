import { onUnmounted, ref, type Ref } from 'vue';
import { captureKeys } from '../../model/shortcuts/keys';
import {
  applyCapture,
  checkCapture,
  resetShortcutRow,
  shortcutRegistry,
  type CaptureRefusal,
  type ShortcutRegistry,
} from '../../stores/shortcutRegistry';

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
