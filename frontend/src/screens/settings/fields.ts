// How the settings page reads the text of its number and list fields.

export const maxDepthLimit = 32;

/** The decimal integer at the start of `text` (after blanks, optional sign), clamped to 0..32; null without one. */
export function parseMaxDepth(text: string): number | null {
  const match = /^\s*([+-]?\d+)/.exec(text);
  if (!match) return null;
  return Math.min(maxDepthLimit, Math.max(0, Number.parseInt(match[1]!, 10)));
}

/** Names separated by commas, trimmed, empty ones dropped. */
export function parseSkipFolders(text: string): string[] {
  return text
    .split(',')
    .map((name) => name.trim())
    .filter((name) => name !== '');
}

/** A command template as stored: trimmed; null for a blank text, which is not stored. */
export function commandTemplate(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}
