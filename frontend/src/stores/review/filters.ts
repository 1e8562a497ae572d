// The session's file filters of a review: lock files, generated and test files.
import type { FileDiff } from '../../schemas';

export interface ReviewFilters {
  hideGenerated: boolean;
  hideLockfiles: boolean;
  hideTests: boolean;
}

export const LOCKFILE_NAMES: ReadonlySet<string> = new Set([
  'package-lock.json',
  'pnpm-lock.yaml',
  'yarn.lock',
  'Cargo.lock',
  'go.sum',
  'poetry.lock',
  'Pipfile.lock',
  'Gemfile.lock',
  'composer.lock',
  'bun.lock',
  'bun.lockb',
]);

export const isLockfile = (path: string): boolean => LOCKFILE_NAMES.has(path.slice(path.lastIndexOf('/') + 1));

export function hiddenByFilters(file: FileDiff, filters: ReviewFilters): boolean {
  if (filters.hideLockfiles && isLockfile(file.path)) return true;
  if (filters.hideGenerated && file.isGenerated && !isLockfile(file.path)) return true;
  return filters.hideTests && file.isTest;
}
