export type Brightness = 'dark' | 'light';

export interface ThemeInfo {
  id: string;
  /** Display name; Dark and Light show their catalogue names instead. */
  name: string;
  brightness: Brightness;
}

/** Every theme, in the order the settings screen lists them. */
export const themes: readonly ThemeInfo[] = [
  { id: 'dark', name: 'Dark', brightness: 'dark' },
  { id: 'light', name: 'Light', brightness: 'light' },
  { id: 'ayu-dark', name: 'Ayu Dark', brightness: 'dark' },
  { id: 'ayu-light', name: 'Ayu Light', brightness: 'light' },
  { id: 'ayu-mirage', name: 'Ayu Mirage', brightness: 'dark' },
  { id: 'catppuccin-latte', name: 'Catppuccin Latte', brightness: 'light' },
  { id: 'catppuccin-mocha', name: 'Catppuccin Mocha', brightness: 'dark' },
  { id: 'dracula', name: 'Dracula', brightness: 'dark' },
  { id: 'gruvbox-dark', name: 'Gruvbox Dark', brightness: 'dark' },
  { id: 'nord', name: 'Nord', brightness: 'dark' },
  { id: 'one-dark', name: 'One Dark', brightness: 'dark' },
  { id: 'one-light', name: 'One Light', brightness: 'light' },
  { id: 'solarized-light', name: 'Solarized Light', brightness: 'light' },
  { id: 'tokyo-night', name: 'Tokyo Night', brightness: 'dark' },
];

/** The twelve named themes (every theme but Dark and Light). */
export const namedThemeIds: readonly string[] = themes.slice(2).map((theme) => theme.id);

/** Brightness of a theme id; an unknown id counts as dark. */
export function themeBrightness(id: string): Brightness {
  return themes.find((theme) => theme.id === id)?.brightness ?? 'dark';
}

/** "system" follows the webview's colour-scheme preference (dark when it cannot tell). */
export function resolveTheme(setting: string, prefersLight: boolean): string {
  if (setting !== 'system') return setting;
  return prefersLight ? 'light' : 'dark';
}

/** What the window is told: null lets it follow the system. */
export function windowThemeValue(setting: string): Brightness | null {
  return setting === 'system' ? null : themeBrightness(setting);
}

/** The `data-theme` of a diff container: nothing when diffs follow the interface. */
export function codeThemeAttribute(codeTheme: string): string | undefined {
  return codeTheme === 'app' ? undefined : codeTheme;
}
