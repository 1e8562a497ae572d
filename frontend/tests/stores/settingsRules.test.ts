import { describe, expect, it } from 'vitest';
import {
  checkSetting,
  defaultSettings,
  deriveLineTemplate,
  detectPlatform,
  editorProgramName,
  lineTemplates,
  settingKeys,
  splitTemplate,
  type SettingKey,
} from '../../src/stores/settings';

const pair = {
  a: { kind: 'revision', rev: 'main', label: 'main' },
  b: { kind: 'worktree', rev: 'HEAD', label: 'wt' },
};

describe('settings keys', () => {
  it('are the 32 known keys, each with a default that keeps its own rule', () => {
    expect(settingKeys).toHaveLength(32);
    for (const platform of ['linux', 'windows', 'macos'] as const) {
      const defaults = defaultSettings(platform);
      for (const key of settingKeys) expect(checkSetting(key, defaults[key]), key).toEqual(defaults[key]);
    }
  });

  // [key, stored value, what loads: the value itself (same), another value, or the default]
  it.each<[SettingKey, unknown, unknown]>([
    ['terminalCommand', '', 'default'],
    ['terminalCommand', 'kitty --directory {path}', 'same'],
    ['editorLineCommand', 'x'.repeat(400), 'same'],
    ['editorLineCommand', 'x'.repeat(401), 'default'],
    ['paneSizes', { sidebar: 300, detail: null, files: 0, reviewRail: 10_000 }, 'same'],
    ['paneSizes', { sidebar: 300, detail: 500, files: 280 }, 'default'],
    [
      'paneSizes',
      { sidebar: 300, detail: 500, files: 280, reviewRail: 1, extra: 2 },
      { sidebar: 300, detail: 500, files: 280, reviewRail: 1 },
    ],
    ['paneSizes', { sidebar: -1, detail: null, files: 280, reviewRail: 280 }, 'default'],
    ['paneSizes', { sidebar: 10_001, detail: null, files: 280, reviewRail: 280 }, 'default'],
    ['columnWidths', { worktrees: { path: 1, branch: 2, state: 3, ahead: 4 } }, 'same'],
    ['columnWidths', { worktrees: { path: 1, branch: 2, state: 3 } }, 'default'],
    ['layoutMode', 'overview', 'same'],
    ['layoutMode', 'compare', 'default'],
    ['locale', 'es', 'same'],
    ['locale', 'fr', 'default'],
    ['paletteRecents', ['a', ''], 'same'],
    ['paletteRecents', ['a', 1], 'default'],
    ['skipFolders', ['node_modules'], 'same'],
    ['skipFolders', ['node_modules', ''], 'default'],
    ['maxDepth', 32, 'same'],
    ['maxDepth', 33, 'default'],
    ['maxDepth', 2.5, 'default'],
    ['activeProject', -3, 'same'],
    ['activeProject', 1.5, 'default'],
    ['activeProject', '7', 'default'],
    ['lastScanAt', 1.5, 'same'],
    ['lastScanAt', -1, 'default'],
    ['diffLayout', 'side-by-side', 'same'],
    ['diffWrap', 'true', 'default'],
    ['tabs', { '7': { comparisons: [pair], active: 1 } }, 'same'],
    ['tabs', { seven: { comparisons: [], active: 0 } }, 'default'],
    ['tabs', { '7': { comparisons: [{ ...pair, a: { ...pair.a, rev: '' } }], active: 0 } }, 'default'],
    ['tabs', { '7': { comparisons: [], active: -1 } }, 'default'],
    ['worktreeFolder', '', 'default'],
    ['gitExecutable', '/usr/bin/git', 'same'],
    ['gitExecutable', null, 'same'],
    ['tabWidth', 8, 'same'],
    ['tabWidth', 3, 'default'],
    ['hideByDefault', { generated: false, lockfiles: false, tests: true }, 'same'],
    ['hideByDefault', { generated: false, lockfiles: false }, 'default'],
    ['shortcuts', { palette: 'mod+k' }, 'same'],
    ['shortcuts', { palette: 'mod+k', find: 'x'.repeat(41) }, 'default'],
    ['shortcuts', { palette: '' }, 'default'],
    ['theme', 'tokyo-night', 'same'],
    ['theme', 'app', 'default'],
    ['codeTheme', 'app', 'same'],
    ['codeTheme', 'system', 'default'],
    ['uiFont', 'x'.repeat(65), 'default'],
    ['uiWeight', 'bold', 'default'],
    ['codeWeight', 'semibold', 'same'],
    ['zoom', 125, 'same'],
    ['zoom', 105, 'default'],
    ['zoom', '100', 'default'],
    ['branchSort', 'name', 'same'],
    ['fileIcons', 0, 'default'],
    ['graphHideRemotes', true, 'same'],
    ['graphHideRemotes', undefined, 'default'],
  ])('%s %j', (key, stored, expected) => {
    const loaded = checkSetting(key, stored) ?? defaultSettings('linux')[key];
    if (expected === 'same') expect(loaded).toEqual(stored);
    else if (expected === 'default') expect(loaded).toEqual(defaultSettings('linux')[key]);
    else expect(loaded).toEqual(expected);
  });
});

describe('platform', () => {
  it.each([
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', 'linux'],
    ['MacIntel', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'macos'],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['', '', 'linux'],
  ])('%s is %s', (platform, userAgent, expected) => {
    expect(detectPlatform({ platform, userAgent })).toBe(expected);
  });

  it('gives the Linux command defaults on the test page', () => {
    expect(detectPlatform()).toBe('linux');
    expect(defaultSettings('linux')).toMatchObject({
      terminalCommand: 'x-terminal-emulator --working-directory={path}',
      editorCommand: 'code {path}',
    });
  });
});

describe('editor line templates', () => {
  const notepad = '"C:\\Program Files\\Notepad++\\notepad++.exe"';

  it('splits templates into quoted runs and words', () => {
    expect(splitTemplate(`${notepad}  "{path}" -x`)).toEqual([notepad, '"{path}"', '-x']);
  });

  it.each([
    ['"C:\\Tools\\Code.EXE"', 'code'],
    ['/usr/bin/idea64', 'idea64'],
    ['subl.cmd', 'subl'],
  ])('the program of %s is %s', (word, name) => {
    expect(editorProgramName(word)).toBe(name);
  });

  it.each([
    ['code.cmd {path}', 'code.cmd -g {path}:{line}'],
    ['code --new-window {path}', 'code --new-window -g {path}:{line}'],
    ['zed {path}', 'zed {path}:{line}'],
    [`${notepad} "{path}"`, `${notepad} -n{line} "{path}"`],
    ['webstorm64 {path}', 'webstorm64 --line {line} {path}'],
    ['vim {path}', null],
    ['{path}', null],
    ['code', null],
  ])('%s derives %s', (template, derived) => {
    expect(deriveLineTemplate(template)).toBe(derived);
  });

  it('puts the line command first and each derived template before its own, without repeats', () => {
    expect(lineTemplates('', ['code.cmd {path}'])).toEqual(['code.cmd -g {path}:{line}', 'code.cmd {path}']);
    expect(lineTemplates('  code -g {path}:{line} ', ['vim {path}', 'code {path}'])).toEqual([
      'code -g {path}:{line}',
      'vim {path}',
      'code {path}',
    ]);
  });
});
