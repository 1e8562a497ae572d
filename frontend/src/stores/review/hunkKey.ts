// Keys of hunk review marks: a hash of the hunk's lines, so a mark survives
// the hunk moving to other line numbers and is lost when any line changes.
import type { DiffHunk } from '../../model/diff/rows';

/** cyrb53 with seed 0 over the UTF-16 code units, in lower-case hexadecimal. */
export function hash53(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 0x9e3779b1);
    h2 = Math.imul(h2 ^ c, 0x5f356495);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 0x85ebca6b) ^ Math.imul(h2 ^ (h2 >>> 13), 0xc2b2ae35);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 0x85ebca6b) ^ Math.imul(h1 ^ (h1 >>> 13), 0xc2b2ae35);
  return (4294967296 * (0x1fffff & h2) + (h1 >>> 0)).toString(16);
}

const keys = new WeakMap<DiffHunk, string>();

export function hunkKey(hunk: DiffHunk): string {
  let key = keys.get(hunk);
  if (key === undefined) {
    const text = hunk.lines.map((line) => `${line.kind[0]}${line.noNewline ? '\\' : ''}${line.text}`).join('\n');
    key = `c:${hash53(text)}`;
    keys.set(hunk, key);
  }
  return key;
}

export function legacyHunkKey(hunk: DiffHunk): string {
  return `${hunk.oldStart},${hunk.newStart}:${hunk.header}`;
}
