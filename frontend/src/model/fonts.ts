export type FontWeight = 'light' | 'regular' | 'medium' | 'semibold';

export const weightOffsets: Record<FontWeight, number> = { light: -100, regular: 0, medium: 100, semibold: 200 };

const genericFamilies = new Set(['system-ui', 'sans-serif', 'serif', 'monospace', 'ui-monospace', 'ui-sans-serif', 'ui-serif']);
// Characters that could end the declaration or break out of the quoted name.
const unsafe = /[\u0000-\u001f\u007f"'\\;{}]/g;

function cleanName(raw: string): string {
  return raw.replace(unsafe, '').replace(/\s+/g, ' ').trim().slice(0, 64).trim();
}

/**
 * A user's family list as the leading part of a font-family value: quoted
 * names (generic ones bare), each followed by a comma. "" when nothing is left.
 */
export function cleanFontList(text: string): string {
  const names = text
    .split(',')
    .map(cleanName)
    .filter((name) => name !== '')
    .map((name) => (genericFamilies.has(name.toLowerCase()) ? name.toLowerCase() : `"${name}"`));
  return names.length === 0 ? '' : `${names.join(', ')},`;
}

export interface FontSettings {
  uiFont: string;
  uiWeight: FontWeight;
  codeFont: string;
  codeWeight: FontWeight;
}

/** Root style properties for the font settings; null means remove (default applies). */
export function fontProperties(settings: FontSettings): Record<string, string | null> {
  const ui = weightOffsets[settings.uiWeight] ?? 0;
  const code = weightOffsets[settings.codeWeight] ?? 0;
  const weight = (base: number, offset: number) => (offset === 0 ? null : String(base + offset));
  const family = (text: string) => cleanFontList(text) || null;
  return {
    '--font-ui-custom': family(settings.uiFont),
    '--font-mono-custom': family(settings.codeFont),
    '--font-weight-normal': weight(400, ui),
    '--font-weight-medium': weight(500, ui),
    '--font-weight-semibold': weight(600, ui),
    '--code-weight': weight(400, code),
  };
}

export interface FontSuggestions {
  ui: string[];
  code: string[];
}

const platformFonts: Record<'windows' | 'macos' | 'linux', FontSuggestions> = {
  windows: { ui: ['Segoe UI', 'Segoe UI Variable Text'], code: ['Cascadia Code', 'Cascadia Mono', 'Consolas'] },
  macos: { ui: ['Helvetica Neue', 'Avenir Next'], code: ['Menlo', 'Monaco', 'ui-monospace'] },
  linux: { ui: ['Ubuntu', 'Cantarell', 'Noto Sans', 'DejaVu Sans'], code: ['DejaVu Sans Mono', 'Ubuntu Mono', 'Noto Sans Mono'] },
};
const commonFonts: FontSuggestions = {
  ui: ['Inter', 'Roboto', 'system-ui'],
  code: ['JetBrains Mono', 'Fira Code', 'Source Code Pro'],
};

/** Suggestions for the settings' font fields: the platform's, then the common ones. */
export function fontSuggestions(platform: 'windows' | 'macos' | 'linux'): FontSuggestions {
  const own = platformFonts[platform];
  return { ui: [...own.ui, ...commonFonts.ui], code: [...own.code, ...commonFonts.code] };
}
