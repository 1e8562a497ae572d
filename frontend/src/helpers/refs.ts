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
  let best: string | null = null;
  for (const { name } of remotes) {
    if (ref.name.startsWith(`${name}/`) && (best === null || name.length > best.length)) best = name;
  }
  return best === null ? null : { remote: best, branch: ref.name.slice(best.length + 1) };
}
