// The platform the page runs on, read once from the webview. It picks command
// defaults, key names and font suggestions.

export type Platform = 'windows' | 'macos' | 'linux';

export function detectPlatform(nav: Pick<Navigator, 'platform' | 'userAgent'> = navigator): Platform {
  const text = `${nav.platform} ${nav.userAgent}`.toLowerCase();
  if (text.includes('mac')) return 'macos';
  if (text.includes('win')) return 'windows';
  return 'linux';
}

export interface CommandTemplates {
  terminal: readonly string[];
  editor: readonly string[];
}

/** The first template of each list is the setting's default; the rest only join the offered lists. */
export const platformCommandDefaults: Readonly<Record<Platform, CommandTemplates>> = {
  windows: { terminal: ['wt -d {path}', 'cmd /K'], editor: ['code.cmd {path}'] },
  macos: { terminal: ['open -a Terminal {path}'], editor: ['code {path}'] },
  linux: { terminal: ['x-terminal-emulator --working-directory={path}'], editor: ['code {path}'] },
};
