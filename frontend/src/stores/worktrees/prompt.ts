// The question the worktrees screen asks before a change.
export type WorktreePrompt =
  | { kind: 'remove'; path: string; force: boolean; branch?: string; deleteBranch?: boolean }
  | { kind: 'prune'; paths: string[] }
  | { kind: 'lock'; path: string };
