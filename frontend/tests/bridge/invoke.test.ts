import * as v from 'valibot';
import { beforeEach, describe, expect, it } from 'vitest';
import { AppError, invokeCommand } from '../../src/bridge';
import { AppInfo, PingResult } from '../../src/schemas';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
const pong = { message: 'hi', backend: 'git2', version: '0.12.0' };

beforeEach(() => {
  shell = installFakeShell();
});

async function failure(promise: Promise<unknown>): Promise<AppError> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(AppError);
  return error as AppError;
}

describe('invokeCommand arguments', () => {
  it('sends the checked copy without undeclared keys', async () => {
    shell.on('ping', () => pong);
    const args = { message: 'hi', extra: 1 };
    await expect(invokeCommand('ping', args as never, PingResult)).resolves.toEqual(pong);
    expect(shell.callsOf('ping')).toEqual([{ message: 'hi' }]);
    expect(args).toEqual({ message: 'hi', extra: 1 });
  });

  it('sends revision text trimmed', async () => {
    shell.on('reset', () => null);
    await invokeCommand('reset', { repo: '/r', rev: '  HEAD~1 \n', mode: 'hard', opId: 'op-1' }, v.null());
    expect(shell.callsOf('reset')[0]).toEqual({ repo: '/r', rev: 'HEAD~1', mode: 'hard', opId: 'op-1' });
  });

  it.each([
    {
      what: 'a revision that starts with a dash once trimmed',
      name: 'reset',
      args: { repo: '/r', rev: '  -x ', mode: 'soft', opId: 'o' },
      message: 'Invalid argument rev for reset',
      detail: 'rev: starts with a dash',
    },
    {
      what: 'a bad third path',
      name: 'stage_paths',
      args: { repo: '/r', paths: ['a', 'b', '../c'], opId: 'o' },
      message: 'Invalid argument paths.2 for stage_paths',
      detail: 'paths.2: has `..`',
    },
    {
      what: 'a nested field',
      name: 'commit',
      args: { repo: '/r', request: { message: '\n  \n', amend: false, signoff: false }, opId: 'o' },
      message: 'Invalid argument request.message for commit',
      detail: 'request.message: no subject',
    },
    {
      what: 'arguments that are not an object',
      name: 'ping',
      args: 'hello',
      message: 'Invalid argument payload for ping',
      detail: /^payload: Invalid type: Expected Object/,
    },
  ])('refuses $what without sending it', async ({ name, args, message, detail }) => {
    const error = await failure(invokeCommand(name as 'ping', args as never, v.unknown()));
    expect(error.code).toBe('ipc.invalid_argument');
    expect(error.message).toBe(message);
    expect(error.detail).toMatch(detail);
    expect(shell.calls).toEqual([]);
  });

  it('reports the first key in declared order', async () => {
    const error = await failure(invokeCommand('merge', { repo: '', rev: '-x', mode: 'octopus', opId: '' } as never, v.unknown()));
    expect(error.message).toBe('Invalid argument repo for merge');
  });
});

describe('invokeCommand answers', () => {
  it('drops undeclared keys of the answer', async () => {
    shell.on('app_info', () => ({ version: '0.12.0', logFile: null, logDir: '/l', build: 'x' }));
    await expect(invokeCommand('app_info', {}, AppInfo)).resolves.toEqual({
      version: '0.12.0',
      logFile: null,
      logDir: '/l',
    });
  });

  it('refuses an answer that lacks a required key', async () => {
    shell.on('app_info', () => ({ version: '0.12.0', logFile: null }));
    const error = await failure(invokeCommand('app_info', {}, AppInfo));
    expect(error.toJSON()).toMatchObject({ code: 'internal', message: 'Unexpected result from app_info' });
    expect(error.detail).toMatch(/^logDir: /);
  });

  it('reports an answer of the wrong type under "payload"', async () => {
    shell.on('watch_folder', () => ({ roots: [] }));
    const error = await failure(invokeCommand('watch_folder', { roots: ['/a'] }, v.array(v.string())));
    expect(error.detail).toMatch(/^payload: /);
  });

  it("passes the back end's CommandError through", async () => {
    shell.on('open_repository', () => {
      throw { code: 'repo.not_found', message: 'no repo at /x', detail: 'gone' };
    });
    const error = await failure(invokeCommand('open_repository', { path: '/x', opId: 'o' }, v.unknown()));
    expect(error.toJSON()).toEqual({ code: 'repo.not_found', message: 'no repo at /x', detail: 'gone' });
  });

  it('fails as internal when the shell is missing', async () => {
    delete window.__TALVORU_IPC__;
    const error = await failure(invokeCommand('app_info', {}, AppInfo));
    expect(error.code).toBe('internal');
  });
});
