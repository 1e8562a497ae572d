/** What the remotes' dialog asks before a network step or a removal. */
export type RemotePrompt =
  | { kind: 'push'; branch: string }
  | { kind: 'pull'; branch: string; remote?: string; remoteBranch?: string }
  | { kind: 'pushTag'; tag: string }
  | { kind: 'deleteOnRemote'; remote: string; branch?: string; tag?: string; tip?: string }
  | { kind: 'removeRemote'; name: string };
