// Editor-at-a-line templates derived from an editor command the user gave.

/** Words of a template: double-quoted runs (quotes kept) or runs of non-blank characters. */
export function splitTemplate(template: string): string[] {
  return template.match(/"[^"]*"|\S+/g) ?? [];
}

/** "C:\Tools\Code.EXE" and /usr/bin/code both name "code". */
export function editorProgramName(word: string): string {
  const unquoted = word.replace(/^"/, '').replace(/"$/, '');
  const file = unquoted.slice(Math.max(unquoted.lastIndexOf('\\'), unquoted.lastIndexOf('/')) + 1);
  return file.replace(/\.(exe|cmd|bat|com)$/i, '').toLowerCase();
}

const jetBrains = ['idea', 'webstorm', 'pycharm', 'phpstorm', 'goland', 'clion', 'rider', 'rustrover', 'rubymine', 'datagrip', 'studio'];

/** How each known editor opens a file at a line; `path` is the path word as written. */
export function editorLineArguments(program: string, path: string): string[] | null {
  if (['code', 'code-insiders', 'codium', 'cursor', 'windsurf'].includes(program)) return ['-g', `${path}:{line}`];
  if (['zed', 'subl', 'sublime_text'].includes(program)) return [`${path}:{line}`];
  if (program === 'notepad++') return ['-n{line}', path];
  if (jetBrains.some((name) => program === name || program === `${name}64`)) return ['--line', '{line}', path];
  return null;
}

export function deriveLineTemplate(template: string): string | null {
  const words = splitTemplate(template);
  const at = words.findIndex((word) => word === '{path}' || word === '"{path}"');
  if (at <= 0) return null;
  const args = editorLineArguments(editorProgramName(words[0]!), words[at]!);
  if (!args) return null;
  return [...words.slice(0, at), ...args, ...words.slice(at + 1)].join(' ');
}

/** The user's line command first, then each editor template after its derived form; no repeats. */
export function lineTemplates(lineCommand: string, editorTemplates: readonly string[]): string[] {
  const all: string[] = [];
  const trimmed = lineCommand.trim();
  if (trimmed !== '') all.push(trimmed);
  for (const template of editorTemplates) {
    const derived = deriveLineTemplate(template);
    if (derived !== null) all.push(derived);
    all.push(template);
  }
  return [...new Set(all)];
}

/** The chosen template first, then the platform's templates that differ from it. */
export function withPlatformTemplates(chosen: string, platformTemplates: readonly string[]): string[] {
  return [chosen, ...platformTemplates.filter((template) => template !== chosen)];
}
