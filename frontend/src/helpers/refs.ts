import type { Ref } from '../schemas';

/**
 * Splits a remote-tracking branch into its remote and branch. The longest
 * remote name wins, so a remote "origin/team" takes origin/team/x.
 */
export function remoteBranchParts(
  ref: Pick<Ref, 'kind' | 'name'>,
  remotes: readonly { name: string }[],
): { remote: string; branch: string } | null {
  if (ref.kind !== 'remote-branch') return null;
  const best = longestRemotePrefix(
    ref.name,
    remotes.map((remote) => remote.name),
  );
  return best === null ? null : { remote: best, branch: ref.name.slice(best.length + 1) };
}

/** The longest of `remotes` that `name` starts with, followed by "/"; null when none does. */
export function longestRemotePrefix(name: string, remotes: readonly string[]): string | null {
  let best: string | null = null;
  for (const remote of remotes) if (name.startsWith(`${remote}/`) && (best === null || remote.length > best.length)) best = remote;
  return best;
}

/** The names git reads as `fullName` when it resolves a short name (refs/x, refs/tags/x, refs/heads/x, refs/remotes/x, refs/remotes/x/HEAD). */
function namesGitReads(fullName: string): string[] {
  if (!fullName.startsWith('refs/')) return [fullName];
  const rest = fullName.slice('refs/'.length);
  const names = [rest];
  for (const prefix of ['tags/', 'heads/', 'remotes/']) if (rest.startsWith(prefix)) names.push(rest.slice(prefix.length));
  if (rest.startsWith('remotes/') && rest.endsWith('/HEAD')) names.push(rest.slice('remotes/'.length, -'/HEAD'.length));
  return names;
}

const hashLike = /^[0-9a-f]{4,64}$/i;
const pseudoRefLike = /^[A-Z_]+$/;

/**
 * The name to hand git for a ref the user chose: its short name, which git
 * writes into messages as the user sees it ("Merge branch 'topic'"), unless
 * git could read that name as another ref (a tag and a branch of one name)
 * or as a commit or a pseudo-ref (HEAD, ORIG_HEAD); then its full name.
 */
export function revisionName(ref: Pick<Ref, 'name' | 'fullName'>, refs: readonly Pick<Ref, 'fullName'>[]): string {
  const name = ref.name;
  if (name === '' || hashLike.test(name) || pseudoRefLike.test(name)) return ref.fullName;
  const others = refs.some((other) => other.fullName !== ref.fullName && namesGitReads(other.fullName).includes(name));
  return others || !namesGitReads(ref.fullName).includes(name) ? ref.fullName : name;
}
