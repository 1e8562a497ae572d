// Changes of one repository reach the project view at most once a period:
// the first applies at once, later ones wait and merge into one.
import type { RepoChanged } from '../../schemas';

const union = (a: readonly string[], b: readonly string[]) => [...new Set([...a, ...b])];
const wholeStatus = (change: RepoChanged) => change.kinds.includes('status') && change.paths.length === 0;
const wholeIndex = (change: RepoChanged) => change.kinds.includes('index') && change.indexPaths === null;

/** One change that asks for everything either of the two asked for. */
export function mergeRepoChanges(a: RepoChanged, b: RepoChanged): RepoChanged {
  return {
    repo: a.repo,
    kinds: union(a.kinds, b.kinds) as RepoChanged['kinds'],
    paths: wholeStatus(a) || wholeStatus(b) ? [] : union(a.paths, b.paths),
    indexPaths: wholeIndex(a) || wholeIndex(b) ? null : union(a.indexPaths ?? [], b.indexPaths ?? []),
    conflictsChanged: a.conflictsChanged || b.conflictsChanged,
  };
}

export class RepoChangeThrottle {
  private readonly last = new Map<string, number>();
  private readonly waiting = new Map<string, { change: RepoChanged; timer: ReturnType<typeof setTimeout> }>();

  constructor(
    readonly period: number,
    private readonly apply: (change: RepoChanged) => void,
  ) {}

  push(change: RepoChanged): void {
    const repo = change.repo;
    const held = this.waiting.get(repo);
    if (held) {
      held.change = mergeRepoChanges(held.change, change);
      return;
    }
    const now = Date.now();
    const before = this.last.get(repo);
    if (before === undefined || now - before >= this.period) {
      this.last.set(repo, now);
      this.apply(change);
      return;
    }
    const timer = setTimeout(
      () => {
        const due = this.waiting.get(repo);
        this.waiting.delete(repo);
        if (!due) return;
        this.last.set(repo, Date.now());
        this.apply(due.change);
      },
      this.period - (now - before),
    );
    this.waiting.set(repo, { change, timer });
  }

  clear(): void {
    for (const { timer } of this.waiting.values()) clearTimeout(timer);
    this.waiting.clear();
    this.last.clear();
  }
}
