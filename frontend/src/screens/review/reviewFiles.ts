// What the review screen derives from a change set: file types, the rail's
// statistics, the path filter of the file panel, folder groups and the notes
// as Markdown.
import { changeKindGroup } from '../../components/rows/fileStatus';
import type { FileDiff } from '../../schemas';
import { foldGrowing } from '../../model/grownList';
import { isLockfile } from '../../stores/review/filters';

export type FileType =
  | 'lockfile'
  | 'typescript'
  | 'tsx'
  | 'javascript'
  | 'vue'
  | 'rust'
  | 'python'
  | 'go'
  | 'json'
  | 'yaml'
  | 'toml'
  | 'markdown'
  | 'css'
  | 'html'
  | 'images'
  | 'other';

const typesByExtension: Record<string, FileType> = {
  ts: 'typescript',
  mts: 'typescript',
  cts: 'typescript',
  tsx: 'tsx',
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  jsx: 'javascript',
  vue: 'vue',
  rs: 'rust',
  py: 'python',
  go: 'go',
  json: 'json',
  yaml: 'yaml',
  yml: 'yaml',
  toml: 'toml',
  md: 'markdown',
  mdx: 'markdown',
  css: 'css',
  scss: 'css',
  html: 'html',
  png: 'images',
  jpg: 'images',
  jpeg: 'images',
  gif: 'images',
  svg: 'images',
  webp: 'images',
  ico: 'images',
};

export function fileType(path: string): FileType {
  if (isLockfile(path)) return 'lockfile';
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  if (dot <= 0) return 'other';
  return typesByExtension[name.slice(dot + 1).toLowerCase()] ?? 'other';
}

type Counted = Pick<FileDiff, 'path' | 'status' | 'additions' | 'deletions' | 'isGenerated' | 'isTest' | 'isBinary'>;

export type ChangeStats = ReturnType<typeof changeStats>;

export function changeStats(files: readonly Counted[]) {
  const stats = { files: files.length, additions: 0, deletions: 0, added: 0, deleted: 0, modified: 0, generated: 0, tests: 0, binary: 0 };
  for (const file of files) {
    stats.additions += file.additions;
    stats.deletions += file.deletions;
    const group = changeKindGroup(file.status);
    if (group === 'added') stats.added += 1;
    else if (group === 'deleted') stats.deleted += 1;
    else stats.modified += 1;
    if (file.isGenerated) stats.generated += 1;
    if (file.isTest) stats.tests += 1;
    if (file.isBinary) stats.binary += 1;
  }
  return stats;
}

const countedOrder = (a: [string, number], b: [string, number]) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);

/** Files per type, largest first: the first five named types, then the rest as "other". */
export function typeCounts(files: readonly Pick<FileDiff, 'path'>[]): { type: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const file of files) {
    const type = fileType(file.path);
    counts.set(type, (counts.get(type) ?? 0) + 1);
  }
  return rankTypes(counts, files.length);
}

function rankTypes(counts: ReadonlyMap<string, number>, total: number): { type: string; count: number }[] {
  const sorted = [...counts].sort(countedOrder);
  const named = sorted.filter(([type]) => type !== 'other').slice(0, 5);
  const rest = total - named.reduce((sum, [, count]) => sum + count, 0);
  const rows = named.map(([type, count]) => ({ type, count }));
  if (rest > 0) rows.push({ type: 'other', count: rest });
  return rows;
}

export const folderOf = (path: string) => (path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '/');

/** The first folder segment of a path, '/' at the top level. */
function topFolder(path: string): string {
  const folder = folderOf(path);
  return folder === '/' ? '/' : folder.split('/')[0]!;
}

/** Files per first folder segment, largest first, at most five; empty when all lie in one. */
export function directoryCounts(files: readonly Pick<FileDiff, 'path'>[]): { name: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const file of files) {
    const name = topFolder(file.path);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return rankDirectories(counts);
}

function rankDirectories(counts: ReadonlyMap<string, number>): { name: string; count: number }[] {
  if (counts.size < 2) return [];
  return [...counts]
    .sort(countedOrder)
    .slice(0, 5)
    .map(([name, count]) => ({ name, count }));
}

/** The sums of two `changeStats`. */
function sumStats(a: ChangeStats, b: ChangeStats): ChangeStats {
  const out = { ...a };
  for (const key of Object.keys(out) as (keyof ChangeStats)[]) out[key] += b[key];
  return out;
}

/** `changeStats` of a growing list (see `grown`): an instalment adds its own counts. */
export function growingChangeStats() {
  const fold = foldGrowing<Counted, ChangeStats>(
    () => changeStats([]),
    (stats, items) => sumStats(stats, changeStats(items)),
  );
  return (files: readonly Counted[]) => fold(files, undefined);
}

interface Tally {
  counts: Map<string, number>;
  total: number;
}

/** Counts of a growing list by `keyOf`, ranked by `rank` from the counts and the number of items. */
function growingTally<T, R>(keyOf: (item: T) => string, rank: (counts: ReadonlyMap<string, number>, total: number) => R) {
  const fold = foldGrowing<T, Tally>(
    () => ({ counts: new Map(), total: 0 }),
    ({ counts, total }, items) => {
      for (const item of items) {
        const key = keyOf(item);
        counts.set(key, (counts.get(key) ?? 0) + 1);
      }
      return { counts, total: total + items.length };
    },
  );
  return (items: readonly T[]) => {
    const { counts, total } = fold(items, undefined);
    return rank(counts, total);
  };
}

/** `typeCounts` of a growing list. */
export const growingTypeCounts = () => growingTally((file: Pick<FileDiff, 'path'>) => fileType(file.path), rankTypes);

/** `directoryCounts` of a growing list. */
export const growingDirectoryCounts = () => growingTally((file: Pick<FileDiff, 'path'>) => topFolder(file.path), rankDirectories);

type Sized = Pick<FileDiff, 'path' | 'additions' | 'deletions'>;
const bySize = (a: Sized, b: Sized) => b.additions + b.deletions - (a.additions + a.deletions);

/** The `count` largest changes of a growing list, the first listed first among equals. */
export function growingLargest<T extends Sized>(count: number) {
  const fold = foldGrowing<T, readonly T[]>(
    () => [],
    (largest, items) => [...largest, ...items].sort(bySize).slice(0, count),
  );
  return (files: readonly T[]) => fold(files, undefined);
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

function globSource(glob: string): string {
  let out = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i]!;
    if (c === '*' && glob[i + 1] === '*') {
      out += '.*';
      i += 1;
    } else if (c === '*') out += '[^/]*';
    else if (c === '?') out += '[^/]';
    else if (c === '[') {
      const close = glob.indexOf(']', i + 1);
      if (close < 0) out += '\\[';
      else {
        out += `[${glob.slice(i + 1, close).replace(/\\/g, '\\\\')}]`;
        i = close;
      }
    } else out += escapeRegExp(c);
  }
  return out;
}

/** The file panel's filter: a substring, or a glob when the text holds *, ? or [. */
export function pathFilter(text: string): (path: string) => boolean {
  const trimmed = text.trim();
  if (trimmed === '') return () => true;
  const lower = trimmed.toLowerCase();
  const substring = (path: string) => path.toLowerCase().includes(lower);
  if (!/[*?[]/.test(trimmed)) return substring;
  try {
    const source = globSource(trimmed);
    const pattern = trimmed.includes('/') ? new RegExp(`^${source}$`, 'i') : new RegExp(`(^|/)${source}$`, 'i');
    return (path) => pattern.test(path);
  } catch {
    return substring;
  }
}

/** A path as a Markdown code span: fenced one backtick longer than its longest run of them. */
export function codeSpan(path: string): string {
  const longest = Math.max(0, ...(path.match(/`+/g) ?? []).map((run) => run.length));
  const fence = '`'.repeat(longest + 1);
  const pad = path.startsWith('`') || path.endsWith('`') ? ' ' : '';
  return `${fence}${pad}${path}${pad}${fence}`;
}

export function notesMarkdown(heading: string, notes: ReadonlyMap<string, string>): string {
  const lines = [`# ${heading}`, ''];
  for (const path of [...notes.keys()].sort((a, b) => a.localeCompare(b))) lines.push(`## ${codeSpan(path)}`, '', notes.get(path)!, '');
  return lines.join('\n');
}

/** Where a file's menu takes its history from: its commit, the index or the working tree. */
export type FileSide = 'committed' | 'index' | 'worktree';

/** The path whose history explains a change: none for an added file, the old path of a rename or copy. */
function ownHistoryPath(file: Pick<FileDiff, 'path' | 'oldPath' | 'status'>): string | null {
  if (file.status === 'added') return null;
  if ((file.status === 'renamed' || file.status === 'copied') && file.oldPath) return file.oldPath;
  return file.path;
}

/**
 * The path the graph filters on for a file's history, or null when it has none.
 * A working-tree file takes the history of its staged entry when the index holds one.
 */
export function historyPath(
  file: Pick<FileDiff, 'path' | 'oldPath' | 'status'>,
  side: FileSide,
  staged: readonly Pick<FileDiff, 'path' | 'oldPath' | 'status'>[] = [],
): string | null {
  if (side === 'committed') return file.path;
  if (side === 'worktree') {
    const entry = staged.find((each) => each.path === file.path);
    if (entry) return ownHistoryPath(entry);
  }
  return ownHistoryPath(file);
}
