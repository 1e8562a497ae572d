// The keys of settings.json: each key's rule and default. A key is checked as
// a whole: one bad member makes the whole key fall back to its default.
import * as v from 'valibot';
import { defaultSkipFolders } from '../../client/defaults';
import { platformCommandDefaults, type Platform } from './platform';

export const themeIds = [
  'ayu-dark',
  'ayu-light',
  'ayu-mirage',
  'catppuccin-latte',
  'catppuccin-mocha',
  'dracula',
  'gruvbox-dark',
  'nord',
  'one-dark',
  'one-light',
  'solarized-light',
  'tokyo-night',
] as const;

export const layoutModes = ['graph', 'review', 'worktrees', 'settings', 'changes', 'overview'] as const;
export const zoomLevels = [80, 90, 100, 110, 125, 150, 175, 200] as const;
const fontWeights = ['light', 'regular', 'medium', 'semibold'] as const;

const PaneSize = v.pipe(v.number(), v.minValue(0), v.maxValue(10_000));
const NonEmpty = v.pipe(v.string(), v.minLength(1));
const Font = v.pipe(v.string(), v.maxLength(64));

export const ComparisonEndpoint = v.object({
  kind: v.picklist(['revision', 'worktree']),
  rev: v.pipe(v.string(), v.minLength(1), v.maxLength(200)),
  label: NonEmpty,
});
export type ComparisonEndpoint = v.InferOutput<typeof ComparisonEndpoint>;

export const ComparisonPair = v.object({ a: ComparisonEndpoint, b: ComparisonEndpoint });
export type ComparisonPair = v.InferOutput<typeof ComparisonPair>;

const ProjectTabs = v.object({
  comparisons: v.array(ComparisonPair),
  active: v.pipe(v.number(), v.integer(), v.minValue(0)),
});

export const settingRules = {
  terminalCommand: NonEmpty,
  editorCommand: NonEmpty,
  editorLineCommand: v.pipe(v.string(), v.maxLength(400)),
  paneSizes: v.object({ sidebar: PaneSize, detail: v.nullable(PaneSize), files: PaneSize, reviewRail: PaneSize }),
  columnWidths: v.object({
    worktrees: v.object({ path: PaneSize, branch: PaneSize, state: PaneSize, ahead: PaneSize }),
  }),
  layoutMode: v.picklist(layoutModes),
  locale: v.picklist(['en', 'es']),
  paletteRecents: v.array(v.string()),
  skipFolders: v.array(NonEmpty),
  maxDepth: v.pipe(v.number(), v.integer(), v.minValue(0), v.maxValue(32)),
  activeProject: v.nullable(v.pipe(v.number(), v.integer())),
  lastScanAt: v.nullable(v.pipe(v.number(), v.minValue(0))),
  diffLayout: v.picklist(['unified', 'side-by-side']),
  diffWrap: v.boolean(),
  diffIgnoreWhitespace: v.boolean(),
  diffWholeFile: v.boolean(),
  // Keyed by the project id written in decimal.
  tabs: v.record(v.pipe(v.string(), v.regex(/^-?\d+$/)), ProjectTabs),
  worktreeFolder: v.nullable(NonEmpty),
  gitExecutable: v.nullable(NonEmpty),
  tabWidth: v.picklist([2, 4, 8]),
  hideByDefault: v.object({ generated: v.boolean(), lockfiles: v.boolean(), tests: v.boolean() }),
  shortcuts: v.record(v.string(), v.pipe(v.string(), v.minLength(1), v.maxLength(40))),
  theme: v.picklist(['system', 'dark', 'light', ...themeIds]),
  codeTheme: v.picklist(['app', 'dark', 'light', ...themeIds]),
  uiFont: Font,
  uiWeight: v.picklist(fontWeights),
  codeFont: Font,
  codeWeight: v.picklist(fontWeights),
  zoom: v.picklist(zoomLevels),
  branchSort: v.picklist(['recent', 'name']),
  fileIcons: v.boolean(),
  graphHideRemotes: v.boolean(),
};

export type SettingKey = keyof typeof settingRules;
export type SettingsValues = { [K in SettingKey]: v.InferOutput<(typeof settingRules)[K]> };
export type PaneSizes = SettingsValues['paneSizes'];
export type ColumnWidths = SettingsValues['columnWidths'];

export const settingKeys = Object.keys(settingRules) as SettingKey[];

export const defaultColumnWidths = (): ColumnWidths => ({ worktrees: { path: 200, branch: 200, state: 96, ahead: 84 } });

export function defaultSettings(platform: Platform): SettingsValues {
  const commands = platformCommandDefaults[platform];
  return {
    terminalCommand: commands.terminal[0]!,
    editorCommand: commands.editor[0]!,
    editorLineCommand: '',
    paneSizes: { sidebar: 240, detail: null, files: 280, reviewRail: 280 },
    columnWidths: defaultColumnWidths(),
    layoutMode: 'graph',
    locale: 'en',
    paletteRecents: [],
    skipFolders: [...defaultSkipFolders],
    maxDepth: 2,
    activeProject: null,
    lastScanAt: null,
    diffLayout: 'unified',
    diffWrap: false,
    diffIgnoreWhitespace: false,
    diffWholeFile: false,
    tabs: {},
    worktreeFolder: null,
    gitExecutable: null,
    tabWidth: 4,
    hideByDefault: { generated: true, lockfiles: true, tests: false },
    shortcuts: {},
    theme: 'system',
    codeTheme: 'app',
    uiFont: '',
    uiWeight: 'regular',
    codeFont: '',
    codeWeight: 'regular',
    zoom: 100,
    branchSort: 'recent',
    fileIcons: true,
    graphHideRemotes: false,
  };
}

/** The stored value when it keeps its key's rule (unknown fields dropped), else undefined. */
export function checkSetting<K extends SettingKey>(key: K, stored: unknown): SettingsValues[K] | undefined {
  const result = v.safeParse(settingRules[key], stored);
  return result.success ? (result.output as SettingsValues[K]) : undefined;
}
