// The revision picker's rows: a typed range with its endpoints, or the
// branches, tags, linked worktrees and recent commits that match the query.
import { matchesQuery, shortHash, wordFilter } from '../../helpers';
import type { Ref, Worktree } from '../../schemas';
import type { LoadedCommit, PickerChoice } from '../../stores/picker';

export type PickerSection = 'range' | 'endpoints' | 'branches' | 'tags' | 'worktrees' | 'commits';

export type PickerCommit = LoadedCommit;

export interface PickerRow {
  key: string;
  section: PickerSection;
  label: string;
  context: string;
  lane: number;
  choice: PickerChoice;
  kind?: 'tag' | 'branch' | 'commit';
}

export interface PickerInput {
  query: string;
  refs: readonly Ref[];
  worktrees: readonly Worktree[];
  commits: readonly PickerCommit[];
  readRanges: boolean;
  /** A commit's age as shown, from its time. */
  age: (time: number) => string;
  laneOf?: (fullName: string) => number;
  /** The words "current" and "worktree" in the window's language. */
  words: { current: string; worktreeAt: string };
  /** The refs whose name matches a query: by default `refs` filtered anew; a caller that keeps one filter per list saves the work. */
  matchRefs?: (query: string) => readonly Ref[];
}

/** `PickerInput.matchRefs` for a refs list: each name lower-cased once. */
export const refNameFilter = (refs: readonly Ref[]) => wordFilter(refs, (ref) => ref.name);

export interface ParsedRange {
  from: string;
  to: string;
  threeDot: boolean;
}

const recentCommits = 20;

/** Two names joined by ".." or "..."; a name never starts with "." and holds no blank. */
export function parseRange(text: string): ParsedRange | null {
  const match = /^([^.\s]\S*?)(\.{2,3})([^.\s]\S*)$/.exec(text.trim());
  if (!match) return null;
  const [, from, dots, to] = match as unknown as [string, string, string, string];
  if (from.endsWith('.')) return null;
  return { from, to, threeDot: dots === '...' };
}

/** a..b becomes a...b and a...b becomes a..b; any other text stays. */
export function switchRangeDots(text: string): string {
  const range = parseRange(text);
  if (!range) return text;
  return `${range.from}${range.threeDot ? '..' : '...'}${range.to}`;
}

const isBranch = (ref: Ref) => ref.kind === 'local-branch' || ref.kind === 'remote-branch';

function endpointRow(text: string, input: PickerInput): PickerRow {
  const lane = input.laneOf ?? (() => 0);
  const ref = input.refs.find((entry) => entry.name === text || entry.fullName === text);
  const commit = ref
    ? input.commits.find((entry) => entry.hash === ref.target)
    : input.commits.find((entry) => entry.hash.startsWith(text));
  const hash = commit?.hash ?? ref?.target;
  const context = [hash ? shortHash(hash) : null, commit ? input.age(commit.author.time) : null].filter(Boolean).join('  ');
  return {
    key: `endpoint:${text}`,
    section: 'endpoints',
    label: text,
    context,
    lane: ref ? lane(ref.fullName) : 0,
    choice: { kind: 'revision', rev: ref?.fullName ?? text, label: ref?.name ?? text },
    kind: ref ? (ref.kind === 'tag' ? 'tag' : 'branch') : 'commit',
  };
}

function branchContext(ref: Ref, input: PickerInput): string {
  const words: string[] = [];
  if (ref.isCurrent) words.push(input.words.current);
  if (!ref.isCurrent && ref.worktree !== null) words.push(`${input.words.worktreeAt} ${ref.worktree}`);
  else if (ref.upstream !== null && ref.ahead !== null && ref.behind !== null) words.push(`↑${ref.ahead} ↓${ref.behind}`);
  return words.join(' ');
}

export function pickerRows(input: PickerInput): PickerRow[] {
  const lane = input.laneOf ?? (() => 0);
  const range = input.readRanges ? parseRange(input.query) : null;
  if (range) {
    const dots = range.threeDot ? '...' : '..';
    return [
      {
        key: 'range',
        section: 'range',
        label: `${range.from}${dots}${range.to}`,
        context: '',
        lane: 0,
        choice: { kind: 'range', ...range },
      },
      endpointRow(range.from, input),
      endpointRow(range.to, input),
    ];
  }
  const q = input.query.trim();
  const byTarget = new Map(input.commits.map((commit) => [commit.hash, commit]));
  const matching = (input.matchRefs ?? refNameFilter(input.refs))(q);
  const branches = matching.filter(isBranch).map<PickerRow>((ref) => ({
    key: `branch:${ref.fullName}`,
    section: 'branches',
    label: ref.name,
    context: branchContext(ref, input),
    lane: lane(ref.fullName),
    choice: { kind: 'revision', rev: ref.fullName, label: ref.name },
  }));
  const tags = matching
    .filter((ref) => ref.kind === 'tag')
    .map<PickerRow>((ref) => {
      const commit = byTarget.get(ref.target);
      return {
        key: `tag:${ref.fullName}`,
        section: 'tags',
        label: ref.name,
        context: commit ? input.age(commit.author.time) : shortHash(ref.target),
        lane: lane(ref.fullName),
        choice: { kind: 'revision', rev: ref.fullName, label: ref.name },
      };
    });
  const worktrees = input.worktrees
    .filter((worktree) => !worktree.isMain && matchesQuery(`${worktree.path} ${worktree.branch ?? ''}`, q))
    .map<PickerRow>((worktree) => ({
      key: `worktree:${worktree.path}`,
      section: 'worktrees',
      label: worktree.path,
      context: worktree.branch ?? '',
      lane: worktree.branch ? lane(`refs/heads/${worktree.branch}`) : 0,
      choice: { kind: 'worktree', path: worktree.path, branch: worktree.branch },
    }));
  const commits = input.commits
    .map((commit) => ({ commit, text: `${shortHash(commit.hash)}  ${commit.subject}` }))
    .filter(({ text }) => matchesQuery(text, q))
    .slice(0, recentCommits)
    .map<PickerRow>(({ commit, text }) => ({
      key: `commit:${commit.hash}`,
      section: 'commits',
      label: text,
      context: input.age(commit.author.time),
      lane: 0,
      choice: { kind: 'revision', rev: commit.hash, label: shortHash(commit.hash) },
    }));
  return [...branches, ...tags, ...worktrees, ...commits];
}
