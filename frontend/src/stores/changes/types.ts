// The names the changes model's parts and its hunk reader share.

export type ListName = 'unstaged' | 'staged';

/** Both lists, in the order every per-list step takes them. */
export const LISTS: readonly ListName[] = ['unstaged', 'staged'];

export interface Selection {
  list: ListName;
  path: string;
}
