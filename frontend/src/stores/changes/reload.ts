// How change sets go stale and reload: classifying repo:changed payloads,
// merging requests, and a scheduler that runs one reload per change set at a
// time, held while writes run so a burst of changes reloads once.
import type { FileDiff, RepoChanged } from '../../schemas';

export type ReloadRequest = { kind: 'none' } | { kind: 'full' } | { kind: 'paths'; paths: string[] };

/** A request or by-path reload that would name more paths than this becomes full. */
export const RELOAD_PATH_LIMIT = 200;

const NONE: ReloadRequest = { kind: 'none' };
const FULL: ReloadRequest = { kind: 'full' };
const attributeFiles = new Set(['.gitignore', '.gitattributes', '.gitmodules']);

const trimSlash = (path: string) => (path.endsWith('/') ? path.slice(0, -1) : path);

/** Attribute files change how every other path looks (ignored, filtered, submodule). */
export function isAttributeFile(path: string): boolean {
  const trimmed = trimSlash(path);
  return attributeFiles.has(trimmed.slice(trimmed.lastIndexOf('/') + 1));
}

/** A path with U+FFFD came from an undecodable name: it cannot be named back to the back end. */
export const isUnnameable = (path: string) => path.includes('\uFFFD');

function unique(paths: Iterable<string>): string[] {
  return [...new Set(paths)];
}

function pathsRequest(paths: Iterable<string>): ReloadRequest {
  const list = unique(paths);
  if (list.length === 0) return NONE;
  if (list.some((path) => isAttributeFile(path) || isUnnameable(path))) return FULL;
  return list.length > RELOAD_PATH_LIMIT ? FULL : { kind: 'paths', paths: list };
}

/** The reload one change set needs for a payload; `withStatus`: whether work-tree paths count. */
export function classifyRepoChange(payload: RepoChanged, withStatus: boolean): ReloadRequest {
  const paths: string[] = [];
  if (withStatus && payload.kinds.includes('status')) {
    if (payload.paths.length === 0) return FULL;
    paths.push(...payload.paths);
  }
  if (payload.kinds.includes('index')) {
    if (payload.indexPaths === null) return FULL;
    paths.push(...payload.indexPaths);
  }
  return pathsRequest(paths);
}

/** One request that asks for everything both ask for. */
export function mergeReloadRequests(pending: ReloadRequest | null, incoming: ReloadRequest): ReloadRequest {
  if (pending === null || pending.kind === 'none') return incoming;
  if (incoming.kind === 'none') return pending;
  if (pending.kind === 'full' || incoming.kind === 'full') return FULL;
  const paths = unique([...pending.paths, ...incoming.paths]);
  return paths.length > RELOAD_PATH_LIMIT ? FULL : { kind: 'paths', paths };
}

/** A request for paths, full past the limit; for the reloads a write asks for. */
export function reloadOf(paths: Iterable<string>): ReloadRequest {
  const list = unique(paths);
  if (list.length === 0) return NONE;
  return list.length > RELOAD_PATH_LIMIT ? FULL : { kind: 'paths', paths: list };
}

/** Code point order (the order of UTF-8 bytes), in which the back end sorts its files. */
export function comparePaths(a: string, b: string): number {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x === y) continue;
    const xHigh = x >= 0xd800 && x <= 0xdfff;
    const yHigh = y >= 0xd800 && y <= 0xdfff;
    if (xHigh !== yHigh) return xHigh ? 1 : -1;
    return x - y;
  }
  return a.length - b.length;
}

/** Which listed paths a request for some paths reaches: the paths, the folders above them and the files below them. */
export class PathCover {
  private readonly requested = new Set<string>();
  private readonly folders = new Set<string>();

  constructor(paths: readonly string[]) {
    for (const raw of paths) {
      const path = trimSlash(raw);
      this.requested.add(path);
      for (let at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1)) this.folders.add(path.slice(0, at));
    }
  }

  covers(raw: string): boolean {
    const path = trimSlash(raw);
    if (this.requested.has(path) || this.folders.has(path)) return true;
    for (let at = path.indexOf('/', 1); at > 0; at = path.indexOf('/', at + 1)) if (this.requested.has(path.slice(0, at))) return true;
    return false;
  }

  coversFile(file: Pick<FileDiff, 'path' | 'oldPath'>): boolean {
    return this.covers(file.path) || (file.oldPath !== null && this.covers(file.oldPath));
  }
}

export const namesOf = (file: Pick<FileDiff, 'path' | 'oldPath'>) => (file.oldPath === null ? [file.path] : [file.path, file.oldPath]);

/** The paths to diff for a by-path reload: the request and both names of every listed file it covers. */
export function expandReloadPaths(files: readonly FileDiff[], paths: readonly string[]): string[] {
  const cover = new PathCover(paths);
  const out = paths.map(trimSlash);
  for (const file of files) if (cover.coversFile(file)) out.push(...namesOf(file));
  return unique(out);
}

const addedLike = new Set(['added', 'renamed', 'copied']);
const deletedLike = new Set(['deleted', 'renamed', 'copied']);

/** Listed files outside the diffed paths whose rename pairing may change with them. */
export function renamePartnerPaths(listed: readonly FileDiff[], diffed: readonly string[], fresh: readonly FileDiff[]): string[] {
  const cover = new PathCover(diffed);
  const affected = [...listed.filter((file) => cover.coversFile(file)), ...fresh];
  const anyAdded = affected.some((file) => addedLike.has(file.status));
  const anyDeleted = affected.some((file) => deletedLike.has(file.status));
  if (!anyAdded && !anyDeleted) return [];
  const out: string[] = [];
  for (const file of listed) {
    if (cover.coversFile(file)) continue;
    const partner =
      file.status === 'renamed' ||
      file.status === 'copied' ||
      (file.status === 'deleted' && anyAdded) ||
      (file.status === 'added' && anyDeleted);
    if (partner) out.push(...namesOf(file));
  }
  return unique(out);
}

/** The listed files with those the diffed paths cover replaced by the fresh ones, in path order. */
export function mergeReloadedFiles(listed: readonly FileDiff[], diffed: readonly string[], fresh: readonly FileDiff[]): FileDiff[] {
  const cover = new PathCover(diffed);
  const freshPaths = new Set(fresh.map((file) => file.path));
  const kept = listed.filter((file) => !freshPaths.has(file.path) && !cover.coversFile(file));
  return [...kept, ...fresh].sort((a, b) => comparePaths(a.path, b.path));
}

export interface ReloadRunners {
  full: () => Promise<void>;
  /** False: the set could not be reloaded by path and must reload in full. */
  paths: (paths: string[]) => Promise<boolean>;
}

/** Runs one change set's reloads one at a time, merging what arrives meanwhile. */
export class ReloadScheduler {
  private running: Promise<void> | null = null;
  private pending: ReloadRequest | null = null;
  private held = false;

  constructor(private readonly runners: ReloadRunners) {}

  request(request: ReloadRequest): void {
    if (request.kind === 'none') return;
    this.pending = mergeReloadRequests(this.pending, request);
    if (request.kind === 'full' && !this.held) {
      // A full reload supersedes whatever runs: the owner's generation drops its result.
      this.pending = null;
      this.start(FULL);
    } else this.next();
  }

  hold(): void {
    this.held = true;
  }

  resume(): void {
    this.held = false;
    this.next();
  }

  clear(): void {
    this.pending = null;
  }

  get busy(): boolean {
    return this.running !== null;
  }

  async settled(): Promise<void> {
    while (this.running) await this.running;
  }

  private next(): void {
    if (this.running || this.held || this.pending === null) return;
    const request = this.pending;
    this.pending = null;
    this.start(request);
  }

  private start(request: ReloadRequest): void {
    const run = this.run(request).catch(() => undefined);
    const tracked: Promise<void> = run.then(() => {
      if (this.running === tracked) this.running = null;
      this.next();
    });
    this.running = tracked;
  }

  private async run(request: ReloadRequest): Promise<void> {
    if (request.kind === 'full') await this.runners.full();
    else if (request.kind === 'paths' && !(await this.runners.paths(request.paths))) {
      this.pending = mergeReloadRequests(this.pending, FULL);
    }
  }
}
