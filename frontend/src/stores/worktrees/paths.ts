// Where new worktrees go: a folder beside the repository unless the settings
// name one, and a folder per branch inside it.

const separatorOf = (path: string) => (path.includes('\\') ? '\\' : '/');

/** The default parent folder of new worktrees; empty without a root. */
export function worktreeFolder(root: string | null, setting: string | null): string {
  if (setting) return setting;
  if (!root) return '';
  const separator = separatorOf(root);
  const trimmed = root.replace(/[\\/]+$/, '');
  const at = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  const parent = at < 0 ? '' : trimmed.slice(0, at);
  const name = at < 0 ? trimmed : trimmed.slice(at + 1);
  return `${parent}${separator}${name}.worktrees`;
}

/** The default path of a worktree for `branch` inside `folder`; empty when the folder is. */
export function defaultWorktreePath(folder: string, branch: string): string {
  if (folder === '') return '';
  return `${folder}${separatorOf(folder)}${branch.replace(/[\\/]+/g, '-')}`;
}
