import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { cleanFontList, fontProperties, fontSuggestions } from '../../src/model/fonts';
import { laneBackground, laneColour, laneText } from '../../src/model/lanes';
import { codeThemeAttribute, namedThemeIds, resolveTheme, themeBrightness, themes, windowThemeValue } from '../../src/model/themes';
import { stepZoom, zoomSteps } from '../../src/model/zoom';

const stylesFolder = join(dirname(fileURLToPath(import.meta.url)), '../../src/styles');
const styles = (name: string) => readFileSync(join(stylesFolder, name), 'utf8');

/** theme id -> token -> value, from the `[data-theme='id']` blocks of a sheet. */
function themeBlocks(css: string): Map<string, Map<string, string>> {
  const blocks = new Map<string, Map<string, string>>();
  for (const match of css.matchAll(/((?:\[data-theme='[\w-]+'\][\s,:root]*)+)\{([^}]*)\}/g)) {
    const tokens = new Map<string, string>();
    for (const line of match[2]!.matchAll(/([\w-]+):\s*([^;]+);/g)) tokens.set(line[1]!, line[2]!.trim());
    for (const id of match[1]!.matchAll(/\[data-theme='([\w-]+)'\]/g)) blocks.set(id[1]!, tokens);
  }
  return blocks;
}

describe('theme tokens', () => {
  const blocks = themeBlocks(styles('tokens.css') + styles('themes.css'));
  const dark = blocks.get('dark')!;

  it('every theme sets every token of Dark', () => {
    expect([...blocks.keys()].sort()).toEqual(themes.map((t) => t.id).sort());
    for (const [id, tokens] of blocks) expect([...tokens.keys()].sort(), id).toEqual([...dark.keys()].sort());
  });

  it.each(namedThemeIds)('%s follows the derivation rules', (id) => {
    const tokens = blocks.get(id)!;
    const darkTheme = themeBrightness(id) === 'dark';
    const text = tokens.get('--text')!;
    const [hover, selected, active] = darkTheme ? ['0f', '1a', '24'] : ['0a', '14', '1f'];
    expect(tokens.get('color-scheme')).toBe(darkTheme ? 'dark' : 'light');
    expect(tokens.get('--bg-hover')).toBe(text + hover);
    expect(tokens.get('--bg-selected')).toBe(text + selected);
    expect(tokens.get('--bg-active')).toBe(text + active);
    expect(tokens.get('--ref-head')).toBe(text);
    expect(tokens.get('--ref-current')).toBe(tokens.get('--accent'));
    expect(tokens.get('--ref-remote')).toBe(tokens.get('--lane-4'));
    expect(tokens.get('--ref-tag')).toBe(tokens.get('--lane-7'));
    expect(tokens.get('--ref-stash')).toBe(tokens.get('--lane-8'));
    expect(tokens.get('--ref-local')).toBe(tokens.get('--border-strong'));
    expect(tokens.get('--reviewed')).toBe(tokens.get('--ok'));
    expect(tokens.get('--shadow-color')).toBe(darkTheme ? '#0009' : '#0003');
  });

  it.each([
    ['ayu-dark', '#10141c', '#141821', '#bfbdb6', '#e6b450'],
    ['ayu-mirage', '#242936', '#282e3b', '#dcdbd5', '#fc6'],
    ['nord', '#2e3440', '#3b4252', '#d8dee9', '#88c0d0'],
    ['solarized-light', '#fdf6e3', '#eee8d5', '#3e4d52', '#268bd2'],
    ['tokyo-night', '#1a1b26', '#16161e', '#c0caf5', '#7aa2f7'],
  ])('%s has its base values', (id, bgApp, bgRaised, text, accent) => {
    const tokens = blocks.get(id)!;
    expect([tokens.get('--bg-app'), tokens.get('--bg-raised'), tokens.get('--text'), tokens.get('--accent')]).toEqual([
      bgApp,
      bgRaised,
      text,
      accent,
    ]);
  });

  it('the root carries the Dark values', () => {
    expect(styles('tokens.css')).toMatch(/:root,\s*\[data-theme='dark'\]\s*\{/);
  });
});

describe('theme selection', () => {
  it.each([
    ['system', true, 'light', null],
    ['system', false, 'dark', null],
    ['nord', true, 'nord', 'dark'],
    ['solarized-light', false, 'solarized-light', 'light'],
    ['light', false, 'light', 'light'],
    ['unknown-theme', false, 'unknown-theme', 'dark'],
  ])('%s (light system: %s)', (setting, prefersLight, attribute, windowValue) => {
    expect(resolveTheme(setting, prefersLight)).toBe(attribute);
    expect(windowThemeValue(setting)).toBe(windowValue);
  });

  it('a code theme of "app" leaves the diff container alone', () => {
    expect(codeThemeAttribute('app')).toBeUndefined();
    expect(codeThemeAttribute('dracula')).toBe('dracula');
  });
});

describe('fonts', () => {
  it.each([
    ['Segoe UI, sans-serif', '"Segoe UI", sans-serif,'],
    ['', ''],
    [' , ,', ''],
    ['Evil; } body { color: red', '"Evil body color: red",'],
    ['"Fira  Code"\t, MONOSPACE', '"Fira Code", monospace,'],
    ['a'.repeat(80), `"${'a'.repeat(64)}",`],
    ['back\\slash', '"backslash",'],
    ['UI-Monospace', 'ui-monospace,'],
  ])('%j', (input, cleaned) => {
    expect(cleanFontList(input)).toBe(cleaned);
  });

  it('weights shift by the offset, and a zero offset removes the properties', () => {
    const semibold = fontProperties({ uiFont: '', uiWeight: 'semibold', codeFont: 'Menlo', codeWeight: 'light' });
    expect(semibold).toEqual({
      '--font-ui-custom': null,
      '--font-mono-custom': '"Menlo",',
      '--font-weight-normal': '600',
      '--font-weight-medium': '700',
      '--font-weight-semibold': '800',
      '--code-weight': '300',
    });
    const regular = fontProperties({ uiFont: '', uiWeight: 'regular', codeFont: '', codeWeight: 'regular' });
    expect(Object.values(regular).every((value) => value === null)).toBe(true);
  });

  it('suggests the platform fonts first', () => {
    expect(fontSuggestions('linux').ui[0]).toBe('Ubuntu');
    expect(fontSuggestions('macos').code).toEqual(['Menlo', 'Monaco', 'ui-monospace', 'JetBrains Mono', 'Fira Code', 'Source Code Pro']);
  });
});

describe('zoom steps', () => {
  it.each([
    [100, 1, 110],
    [100, -1, 90],
    [200, 1, 200],
    [80, -1, 80],
    [125, 1, 150],
    [105, 1, 110],
    [105, -1, 90],
  ] as const)('%i moved %i gives %i', (from, direction, to) => {
    expect(stepZoom(from, direction)).toBe(to);
  });

  it('has eight steps', () => {
    expect(zoomSteps).toEqual([80, 90, 100, 110, 125, 150, 175, 200]);
  });
});

describe('lane colours', () => {
  it.each([
    [1, 1],
    [8, 8],
    [9, 1],
    [0, 1],
    [-3, 1],
    [2.7, 2],
    [Number.NaN, 1],
    [Number.POSITIVE_INFINITY, 1],
    [17, 1],
  ])('lane %s uses colour %i', (lane, colour) => {
    expect(laneColour(lane)).toBe(colour);
  });

  it('answers the utility classes', () => {
    expect(laneText(10)).toBe('text-lane-2');
    expect(laneBackground(3)).toBe('bg-lane-3');
  });
});
