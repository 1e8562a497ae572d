// Branch groups of a repository list: the branches held by the most
// repositories come first and take the first lanes.

export interface BranchGroup {
  branch: string;
  count: number;
  lane: number;
}

const collator = new Intl.Collator();

export function branchGroups(branches: readonly (string | null)[]): BranchGroup[] {
  const counts = new Map<string, number>();
  for (const branch of branches) if (branch !== null) counts.set(branch, (counts.get(branch) ?? 0) + 1);
  return [...counts]
    .sort(([a, m], [b, n]) => n - m || collator.compare(a, b))
    .map(([branch, count], rank) => ({ branch, count, lane: rank + 1 }));
}
