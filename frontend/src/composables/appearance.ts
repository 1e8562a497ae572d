import { computed, onMounted, onUnmounted, toValue, watch, type ComputedRef, type MaybeRefOrGetter } from 'vue';
import { setWebviewZoom, setWindowBackground, setWindowTheme } from '../bridge/plugins';
import { useSettingsStore, type SettingsStore, type SettingsValues } from '../stores/settings';
import { fontProperties, type FontSettings } from '../model/fonts';
import { useShortcut } from './shortcuts/useShortcut';
import { codeThemeAttribute, resolveTheme, windowThemeValue } from '../model/themes';
import { stepZoom } from '../model/zoom';

const lightQuery = '(prefers-color-scheme: light)';

function prefersLight(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(lightQuery).matches;
}

/**
 * Sets the root's `data-theme` and tells the window its brightness and its
 * background, which the window shows from the first frame of the next start;
 * a refused window call changes nothing.
 */
function applyTheme(setting: string): void {
  document.documentElement.dataset.theme = resolveTheme(setting, prefersLight());
  setWindowTheme(windowThemeValue(setting)).catch(() => undefined);
  const background = getComputedStyle(document.documentElement).getPropertyValue('--bg-app').trim();
  if (background !== '') {
    setWindowBackground(background).catch(() => undefined);
  }
}

/** Follows the `theme` setting, and the system's preference while it is "system". */
export function useTheme(theme: MaybeRefOrGetter<string>): void {
  const apply = () => applyTheme(toValue(theme));
  const onSystemChange = () => {
    if (toValue(theme) === 'system') apply();
  };
  let query: MediaQueryList | null = null;
  // At once, so that the first frame already has its theme.
  apply();
  onMounted(() => {
    if (typeof window.matchMedia === 'function') {
      query = window.matchMedia(lightQuery);
      query.addEventListener('change', onSystemChange);
    }
  });
  onUnmounted(() => query?.removeEventListener('change', onSystemChange));
  watch(() => toValue(theme), apply);
}

/** The `data-theme` for a diff container: the code theme, or nothing when it is "app". */
export function useCodeTheme(codeTheme: MaybeRefOrGetter<string>): ComputedRef<string | undefined> {
  return computed(() => codeThemeAttribute(toValue(codeTheme)));
}

/** The code theme of the settings as a diff container's `data-theme`. */
export function useCodeThemeSetting(settings: SettingsStore = useSettingsStore()): ComputedRef<string | undefined> {
  return useCodeTheme(() => settings.values.codeTheme);
}

/** Writes the font properties on the root's inline style. */
function applyFonts(settings: FontSettings): void {
  const style = document.documentElement.style;
  for (const [name, value] of Object.entries(fontProperties(settings))) {
    if (value === null) style.removeProperty(name);
    else style.setProperty(name, value);
  }
}

/** Applies `uiFont`, `uiWeight`, `codeFont` and `codeWeight` at once and on every change. */
export function useFonts(settings: MaybeRefOrGetter<FontSettings>): void {
  watch(
    () => {
      const { uiFont, uiWeight, codeFont, codeWeight } = toValue(settings);
      return { uiFont, uiWeight, codeFont, codeWeight };
    },
    applyFonts,
    { immediate: true, deep: true },
  );
}

/** Sets the whole page's zoom; a refused call leaves the page as it is. */
function applyZoom(percent: number): void {
  setWebviewZoom(percent / 100).catch(() => undefined);
}

/** Applies `zoom` at once and on every change, and owns the zoom shortcuts. */
export function useZoom(zoom: MaybeRefOrGetter<number>, setZoom: (percent: number) => void): void {
  watch(() => toValue(zoom), applyZoom, { immediate: true });
  useShortcut('zoom-in', () => setZoom(stepZoom(toValue(zoom), 1)));
  useShortcut('zoom-out', () => setZoom(stepZoom(toValue(zoom), -1)));
  useShortcut('zoom-reset', () => setZoom(100));
}

/** The root component's appearance: theme and fonts from the settings store. */
export function useAppearanceSettings(settings: SettingsStore = useSettingsStore()): void {
  useTheme(() => settings.values.theme);
  useFonts(() => settings.values);
}

/** The frame's zoom: the `zoom` setting, changed by the zoom shortcuts through `update`. */
export function useZoomSetting(settings: SettingsStore = useSettingsStore()): void {
  useZoom(
    () => settings.values.zoom,
    (percent) => void settings.update('zoom', percent as SettingsValues['zoom']),
  );
}
