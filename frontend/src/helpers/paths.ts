// Paths as the back end sends them: repository roots in Windows form (drive
// letter or UNC, backslashes) or with "/", paths inside a repository with "/".

const trailingSeparators = /[/\\]+$/;

export function baseName(path: string): string {
  const trimmed = path.replace(trailingSeparators, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return at < 0 ? trimmed : trimmed.slice(at + 1);
}

/** Splits a repository-relative path; a trailing "/" marks a folder and stays on the name. */
export function splitRepoPath(path: string): { name: string; folder: string } {
  const body = path.endsWith('/') ? path.slice(0, -1) : path;
  const at = body.lastIndexOf('/');
  return at < 0 ? { name: path, folder: '' } : { name: path.slice(at + 1), folder: path.slice(0, at) };
}

export function isWindowsPath(path: string): boolean {
  return /^[A-Za-z]:/.test(path) || path.startsWith('\\\\');
}

function forwardSlashes(path: string): string {
  return path.replace(/\\/g, '/').replace(/\/+$/, '');
}

/** The comparison key: "/" separators, no trailing "/", Windows paths lower-cased. */
export function pathKey(path: string): string {
  const key = forwardSlashes(path);
  return isWindowsPath(path) ? key.toLowerCase() : key;
}

export function samePath(a: string, b: string): boolean {
  return pathKey(a) === pathKey(b);
}

/** Whether `path` lies below `parent` (a path is not inside itself). */
export function isInsidePath(parent: string, path: string): boolean {
  const parentKey = pathKey(parent);
  return parentKey !== '' && pathKey(path).startsWith(`${parentKey}/`);
}

/** `path` relative to `base` (letter case ignored), or `path` itself with "/" separators. */
export function relativeTo(base: string, path: string): string {
  const b = forwardSlashes(base);
  const p = forwardSlashes(path);
  return p.toLowerCase().startsWith(`${b.toLowerCase()}/`) ? p.slice(b.length + 1) : p;
}

/** The path for display, with the home folder written "~". */
export function homeRelative(path: string, home?: string | null): string {
  if (!home || pathKey(home) === '') return path;
  if (samePath(path, home)) return '~';
  if (!isInsidePath(home, path)) return path;
  // Cut by the home's own length without its trailing separators: a home
  // given as "/home/me/" must not eat the first letter of what follows.
  const homeLength = home.replace(trailingSeparators, '').length;
  const separator = path.includes('\\') ? '\\' : '/';
  return `~${separator}${path.replace(trailingSeparators, '').slice(homeLength + 1)}`;
}

/** The root joined with a repository-relative path, in the root's own separator. */
export function joinRepoPath(root: string, relative: string): string {
  const separator = root.includes('\\') ? '\\' : '/';
  const path = separator === '\\' ? relative.replace(/\//g, '\\') : relative;
  return `${root.replace(/[\\/]+$/, '')}${separator}${path.replace(/^[\\/]+/, '')}`;
}
