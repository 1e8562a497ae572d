// The graph screen's filters and how they become the walk's scope and filter.
import type { CommandArgs, Ref } from '../schemas';
import { remoteBranchParts } from '../helpers';

export type WalkScope = CommandArgs<'walk_commits'>['scope'];
export type WalkFilter = NonNullable<CommandArgs<'walk_commits'>['options']['filter']>;

export type FilterScope =
  { kind: 'all' } | { kind: 'current' } | { kind: 'ref'; fullName: string; name: string } | { kind: 'pattern'; pattern: string };

export type DateRange = 'any' | '7d' | '30d' | '3m' | '1y';

export interface GraphFilters {
  text: string;
  scope: FilterScope;
  author: string;
  dateRange: DateRange;
  path: string;
}

export const dateRanges: readonly DateRange[] = ['any', '7d', '30d', '3m', '1y'];
export const dateRangeDays: Record<Exclude<DateRange, 'any'>, number> = { '7d': 7, '30d': 30, '3m': 90, '1y': 365 };

/** The most refs a pattern scope walks. */
export const patternLimit = 2000;

export const defaultGraphFilters = (): GraphFilters => ({ text: '', scope: { kind: 'all' }, author: '', dateRange: 'any', path: '' });

export const isFiltered = (filters: GraphFilters) =>
  filters.text.trim() !== '' || filters.author !== '' || filters.dateRange !== 'any' || filters.path !== '';

export const isActive = (filters: GraphFilters) => isFiltered(filters) || filters.scope.kind !== 'all';

export function normalizeFilterPath(path: string): string {
  return path.trim().replace(/\\/g, '/').replace(/\/+$/, '');
}

export function walkScopeFor(
  scope: FilterScope,
  hideRemotes: boolean,
  currentBranch: string | null,
  patternMatches: readonly string[],
): WalkScope {
  switch (scope.kind) {
    case 'all':
      return hideRemotes ? { kind: 'local' } : { kind: 'all' };
    case 'current':
      return { kind: 'ref', name: currentBranch ?? 'HEAD' };
    case 'ref':
      return { kind: 'ref', name: scope.fullName };
    case 'pattern':
      return { kind: 'refs', names: patternMatches.slice(0, patternLimit) };
  }
}

export function walkFilterFor(filters: GraphFilters, nowMs: number): WalkFilter | undefined {
  const filter: WalkFilter = {};
  const text = filters.text.trim();
  if (text !== '') filter.text = text;
  if (filters.author !== '') filter.author = filters.author;
  if (filters.dateRange !== 'any') filter.since = Math.floor(nowMs / 1000) - dateRangeDays[filters.dateRange] * 86_400;
  if (filters.path !== '') filter.paths = [filters.path];
  return Object.keys(filter).length > 0 ? filter : undefined;
}

/** The regular expression of a branch pattern: `**` crosses segments, `*` and `?` do not. */
export function branchGlob(pattern: string): RegExp | null {
  const trimmed = pattern.trim();
  if (trimmed === '') return null;
  let source = '';
  for (let at = 0; at < trimmed.length;) {
    if (trimmed.startsWith('**/', at)) {
      source += '(?:[^/]*/)*';
      at += 3;
    } else if (trimmed.startsWith('**', at)) {
      source += '.*';
      at += 2;
    } else if (trimmed[at] === '*') {
      source += '[^/]*';
      at += 1;
    } else if (trimmed[at] === '?') {
      source += '[^/]';
      at += 1;
    } else {
      source += trimmed[at]!.replace(/[.+^${}()|[\]\\]/g, '\\$&');
      at += 1;
    }
  }
  return new RegExp(`^${source}$`);
}

/** The full names of the branches a pattern matches, in refs-list order. */
export function matchBranchPattern(pattern: string, refs: readonly Ref[], remotes: readonly { name: string }[] | null): string[] {
  const glob = branchGlob(pattern);
  if (!glob) return [];
  const names: string[] = [];
  for (const entry of refs) {
    let tested: string;
    if (entry.kind === 'local-branch') tested = entry.name;
    else if (entry.kind === 'remote-branch') {
      const parts = remotes ? remoteBranchParts(entry, remotes) : null;
      const slash = entry.name.indexOf('/');
      tested = parts ? parts.branch : slash >= 0 ? entry.name.slice(slash + 1) : entry.name;
    } else continue;
    if (glob.test(tested)) names.push(entry.fullName);
  }
  return names;
}

/** A tips signature: what must change for the graph on screen to be stale. */
export function tipsSignature(refs: readonly Ref[]): string {
  return refs
    .filter((entry) => entry.kind !== 'stash' || entry.name === 'stash@{0}')
    .map((entry) => `${entry.fullName}=${entry.target}`)
    .sort()
    .join('|');
}
