import type { AppError } from './errors';

export interface ErrorMessage {
  key: string;
  params: { path: string; message: string };
}

const keyByCode: Readonly<Record<string, string>> = {
  'repo.not_found': 'errors.repoNotFound',
  'repo.invalid': 'errors.repoInvalid',
  'repo.corrupt_object': 'errors.corruptObject',
  'refs.not_found': 'errors.refNotFound',
  'refs.head_moved': 'errors.headMoved',
  'refs.head_held': 'errors.headHeld',
  'op.cancelled': 'errors.cancelled',
  'op.timeout': 'errors.timeout',
  'git.not_started': 'errors.gitNotStarted',
  'git.cli_failed': 'errors.gitFailed',
  'stash.not_found': 'errors.stashNotFound',
  'conflict.not_conflicted': 'errors.notConflicted',
  'conflict.gone': 'errors.conflictGone',
  'conflict.submodule': 'errors.submoduleConflict',
  'external.spawn_failed': 'errors.spawnFailed',
  'external.not_found': 'errors.notOnDisk',
  'index.database': 'errors.indexDatabase',
  'index.folder': 'errors.indexFolder',
  'watcher.unavailable': 'errors.watcherUnavailable',
};

/** The catalogue key and parameters under which an error is shown. `path` is what the failure is about. */
export function errorMessageKey(error: Pick<AppError, 'code' | 'message' | 'detail'>, path = ''): ErrorMessage {
  if (error.code === 'git.cli_failed' && error.detail?.includes('index.lock')) {
    return { key: 'errors.indexLock', params: { path, message: error.message } };
  }
  // A missing file names itself in the detail.
  const shownPath = error.code === 'external.not_found' ? (error.detail ?? path) : path;
  return {
    key: Object.prototype.hasOwnProperty.call(keyByCode, error.code) ? keyByCode[error.code]! : 'errors.generic',
    params: { path: shownPath, message: error.message },
  };
}
