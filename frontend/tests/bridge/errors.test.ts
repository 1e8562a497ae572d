import { describe, expect, it } from 'vitest';
import { AppError, errorMessageKey, toAppError } from '../../src/bridge';

describe('AppError', () => {
  it('matches codes and leaves an absent detail out of JSON', () => {
    const error = new AppError('op.timeout', 'slow');
    expect(error.name).toBe('AppError');
    expect(error).toBeInstanceOf(Error);
    expect(error.is('op.cancelled', 'op.timeout')).toBe(true);
    expect(error.is('internal')).toBe(false);
    expect(JSON.stringify(error)).toBe('{"code":"op.timeout","message":"slow"}');
    expect(new AppError('a', 'b', 'c').toJSON()).toEqual({ code: 'a', message: 'b', detail: 'c' });
  });
});

describe('toAppError', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;

  it.each([
    ['a CommandError record', { code: 'git.cli_failed', message: 'm', detail: 'd', extra: 1 }, ['git.cli_failed', 'm', 'd']],
    ['a CommandError without detail', { code: 'op.timeout', message: 'late' }, ['op.timeout', 'late', undefined]],
    [
      "the shell's argument text",
      'invalid args `path` for command `open_repository`: expected a string\nat line 1',
      ['ipc.invalid_argument', 'Invalid argument path', 'expected a string\nat line 1'],
    ],
    ['any other string', 'Command nope not found', ['internal', 'Command nope not found', undefined]],
    ['an Error', new TypeError('boom'), ['internal', 'boom', undefined]],
    [
      'a record whose detail is not text',
      { code: 'x', message: 'y', detail: 3 },
      ['internal', 'Unknown error', '{"code":"x","message":"y","detail":3}'],
    ],
    ['a number', 42, ['internal', 'Unknown error', '42']],
    ['null', null, ['internal', 'Unknown error', 'null']],
    ['undefined', undefined, ['internal', 'Unknown error', undefined]],
    ['a value that is not JSON', cyclic, ['internal', 'Unknown error', undefined]],
  ])('turns %s into an AppError', (_what, value, [code, message, detail]) => {
    const error = toAppError(value);
    expect(error).toBeInstanceOf(AppError);
    expect([error.code, error.message, error.detail]).toEqual([code, message, detail]);
  });

  it('returns an AppError unchanged', () => {
    const error = new AppError('op.cancelled', 'c');
    expect(toAppError(error)).toBe(error);
  });
});

describe('errorMessageKey', () => {
  it('shows an index.lock failure with its own message', () => {
    const error = new AppError('git.cli_failed', 'git add failed', "fatal: Unable to create '/r/.git/index.lock': File exists.");
    expect(errorMessageKey(error, '/r')).toEqual({
      key: 'errors.indexLock',
      params: { path: '/r', message: 'git add failed' },
    });
    expect(errorMessageKey(new AppError('git.cli_failed', 'git add failed', 'other')).key).toBe('errors.gitFailed');
    expect(errorMessageKey(new AppError('op.timeout', 'x', 'index.lock')).key).toBe('errors.timeout');
  });

  it.each([
    ['repo.not_found', 'errors.repoNotFound'],
    ['repo.invalid', 'errors.repoInvalid'],
    ['repo.corrupt_object', 'errors.corruptObject'],
    ['refs.not_found', 'errors.refNotFound'],
    ['refs.head_moved', 'errors.headMoved'],
    ['refs.head_held', 'errors.headHeld'],
    ['op.cancelled', 'errors.cancelled'],
    ['op.timeout', 'errors.timeout'],
    ['git.not_started', 'errors.gitNotStarted'],
    ['git.cli_failed', 'errors.gitFailed'],
    ['stash.not_found', 'errors.stashNotFound'],
    ['conflict.not_conflicted', 'errors.notConflicted'],
    ['conflict.gone', 'errors.conflictGone'],
    ['conflict.submodule', 'errors.submoduleConflict'],
    ['external.spawn_failed', 'errors.spawnFailed'],
    ['external.not_found', 'errors.notOnDisk'],
    ['index.database', 'errors.indexDatabase'],
    ['index.folder', 'errors.indexFolder'],
    ['watcher.unavailable', 'errors.watcherUnavailable'],
    ['internal', 'errors.generic'],
    ['ipc.invalid_argument', 'errors.generic'],
    ['toString', 'errors.generic'],
  ])('shows %s as %s', (code, key) => {
    expect(errorMessageKey(new AppError(code, 'the message'), 'a/b.txt')).toEqual({
      key,
      params: { path: 'a/b.txt', message: 'the message' },
    });
  });

  it("names a missing file by the error's detail, else by the caller's path", () => {
    expect(errorMessageKey(new AppError('external.not_found', 'm', '/x/code'), '/r').params.path).toBe('/x/code');
    expect(errorMessageKey(new AppError('external.not_found', 'm'), '/r').params.path).toBe('/r');
  });
});
