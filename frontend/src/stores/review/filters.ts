// The session's file filters of a review: lock files, generated files and tests.
import type { FileDiff } from '../../schemas';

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

export interface ReviewFilters {
  hideGenerated: boolean;
  hideLockfiles: boolean;
  hideTests: boolean;
}

export type ReviewFilterKey = keyof ReviewFilters;

export function isLockfile(path: string): boolean {
  return LOCKFILE_NAMES.has(path.slice(path.lastIndexOf('/') + 1));
}

export function hiddenByFilters(file: Pick<FileDiff, 'path' | 'isGenerated' | 'isTest'>, filters: ReviewFilters): boolean {
  const lockfile = isLockfile(file.path);
  if (filters.hideLockfiles && lockfile) return true;
  if (filters.hideGenerated && file.isGenerated && !lockfile) return true;
  return filters.hideTests && file.isTest;
}
