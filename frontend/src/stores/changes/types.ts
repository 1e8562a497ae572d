// The names the changes model and its hunk reader share.

export type ListName = 'unstaged' | 'staged';

export interface Selection {
  list: ListName;
  path: string;
}
