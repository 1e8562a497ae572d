// Which reference badges a commit row shows.
import type { Ref } from '../../schemas';

export type BadgeKind = 'local' | 'current' | 'remote' | 'tag' | 'stash' | 'head';

export interface Badge {
  key: string;
  kind: BadgeKind;
  label: string;
  ref?: Ref;
  /** A local branch badge that took in its upstream's badge on the same row. */
  upstream?: { remote: string; ref: Ref };
}

export interface BadgeOptions {
  join?: boolean;
  hideRemotes?: boolean;
  /** Remote branch names kept while remotes are hidden. */
  shown?: ReadonlySet<string>;
}

function kindOf(ref: Ref): BadgeKind {
  switch (ref.kind) {
    case 'local-branch':
      return ref.isCurrent ? 'current' : 'local';
    case 'remote-branch':
      return 'remote';
    case 'tag':
      return 'tag';
    case 'stash':
      return 'stash';
    default:
      return 'head';
  }
}

// One grouping per refs list, shared by every view that reads it (the commit
// rows, the commit's detail, the hover card): each grouped a list of tens of
// thousands of refs anew when it came in, or when a card opened.
const grouped = new WeakMap<readonly Ref[], ReadonlyMap<string, readonly Ref[]>>();

/** The refs of a list grouped by short name, in list order; the same map for the same list. */
export function refsByName(refs: readonly Ref[]): ReadonlyMap<string, readonly Ref[]> {
  const known = grouped.get(refs);
  if (known) return known;
  const map = new Map<string, Ref[]>();
  for (const entry of refs) {
    const list = map.get(entry.name);
    if (list) list.push(entry);
    else map.set(entry.name, [entry]);
  }
  grouped.set(refs, map);
  return map;
}

const badge = (kind: BadgeKind, label: string, ref?: Ref): Badge => ({ key: `${kind}:${label}`, kind, label, ...(ref && { ref }) });

export function badgesForRow(
  rowRefs: readonly string[],
  byName: ReadonlyMap<string, readonly Ref[]>,
  hash: string,
  options: BadgeOptions = {},
): Badge[] {
  const seen = new Map<string, number>();
  const badges: Badge[] = [];
  for (const name of rowRefs) {
    if (name === 'HEAD') continue;
    const occurrence = seen.get(name) ?? 0;
    seen.set(name, occurrence + 1);
    const candidates = (byName.get(name) ?? []).filter((entry) => entry.target === hash);
    const ref = candidates[occurrence];
    if (!ref) {
      if (byName.size === 0) badges.push(badge('local', name));
      continue;
    }
    badges.push(badge(kindOf(ref), ref.name, ref));
  }
  if (!options.join && !options.hideRemotes) return badges;

  const remotes = new Map<string, Badge>();
  for (const entry of badges) if (entry.kind === 'remote') remotes.set(entry.label, entry);
  const absorbed = new Set<Badge>();
  const joined = badges.map((entry) => {
    const upstream = entry.ref?.upstream;
    if (!options.join || (entry.kind !== 'local' && entry.kind !== 'current') || !upstream) return entry;
    const remote = remotes.get(upstream);
    const suffix = `/${entry.label}`;
    if (!remote || absorbed.has(remote) || !upstream.endsWith(suffix)) return entry;
    absorbed.add(remote);
    return { ...entry, upstream: { remote: upstream.slice(0, -suffix.length), ref: remote.ref! } };
  });
  return joined.filter((entry) => {
    if (entry.kind !== 'remote') return true;
    if (absorbed.has(entry)) return false;
    return !options.hideRemotes || (options.shown?.has(entry.label) ?? false);
  });
}

/** A row's badges as drawn: those shown, and those collapsed into a count after them. */
export interface RowBadges {
  shown: readonly Badge[];
  hidden: readonly Badge[];
}

/** A commit row shows this many badges at most; past it, one fewer and the count of the rest. */
export const rowBadgeLimit = 4;

/**
 * Collapses a row's badges past `limit` into a count, so each badge shown keeps
 * its label readable (a release commit may carry dozens of tags). Branches,
 * stashes and HEAD are kept before tags; each kind keeps its order.
 */
export function collapseBadges(badges: readonly Badge[], limit = rowBadgeLimit): RowBadges {
  if (badges.length <= limit) return { shown: badges, hidden: [] };
  const ranked = [...badges.filter((entry) => entry.kind !== 'tag'), ...badges.filter((entry) => entry.kind === 'tag')];
  const keep = new Set(ranked.slice(0, Math.max(0, limit - 1)));
  return { shown: badges.filter((entry) => keep.has(entry)), hidden: ranked.filter((entry) => !keep.has(entry)) };
}
