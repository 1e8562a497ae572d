// What a pane shows in place of a file's rows.
import type { FileDiff } from '../../schemas';

export type GuardReason = 'large' | 'generated' | 'binary' | 'unmerged';

const imageTypes: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
  ico: 'image/x-icon',
};

export function extensionOf(path: string): string {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The MIME type of an image path, or null for any other file. */
export function imageMime(path: string): string | null {
  return imageTypes[extensionOf(path)] ?? null;
}

type Guarded = Pick<FileDiff, 'path' | 'status' | 'isBinary' | 'isLarge' | 'isGenerated'> & { hunks: readonly unknown[] };

export function guardReason(file: Guarded, revealed: boolean): GuardReason | null {
  if (file.isBinary && imageMime(file.path) === null) return 'binary';
  if (file.status === 'unmerged' && file.hunks.length === 0) return 'unmerged';
  if (revealed) return null;
  if (file.isLarge) return 'large';
  if (file.isGenerated) return 'generated';
  return null;
}

/** What a pane shows for a file: the image view, a guard, or the rows. */
export function paneContent(
  file: Guarded,
  revealed: boolean,
): { kind: 'image' } | { kind: 'guard'; reason: GuardReason } | { kind: 'rows' } {
  if (imageMime(file.path) !== null) return { kind: 'image' };
  const reason = guardReason(file, revealed);
  return reason ? { kind: 'guard', reason } : { kind: 'rows' };
}

const CHUNK = 32_768;

/** Base64 of a text's UTF-8 bytes, a chunk at a time so no argument list grows with the file. */
export function textToBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let at = 0; at < bytes.length; at += CHUNK) binary += String.fromCharCode(...bytes.subarray(at, at + CHUNK));
  return btoa(binary);
}
