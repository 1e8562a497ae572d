import * as v from 'valibot';
import { beforeEach, describe, expect, it } from 'vitest';
import { AppError, streamCommand } from '../../src/bridge';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

const Line = v.object({ line: v.string() });
const fetchArgs = { repo: '/r', remote: null, prune: false, batch: false };

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  shell.on('fetch', () => null);
  shell.on('cancel_operation', () => true);
});

function start(opId?: string) {
  const pages: [unknown, number][] = [];
  const handle = streamCommand('fetch', fetchArgs, Line, (data, seq) => pages.push([data, seq]), opId);
  return { handle, pages };
}

async function rejection(promise: Promise<unknown>): Promise<AppError> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(AppError);
  return error as AppError;
}

describe('streamCommand', () => {
  it('delivers checked pages in order and ends with done', async () => {
    const { handle, pages } = start();
    expect(handle.opId).toMatch(/^fetch-[0-9a-z]+-\d+$/);
    expect(shell.callsOf('fetch')[0]).toEqual({ ...fetchArgs, opId: handle.opId, onPage: expect.anything() });
    const channel = shell.channelOf('fetch');
    channel.send({ kind: 'page', seq: 0, data: { line: 'a', extra: 1 } });
    channel.send({ kind: 'page', seq: 1, data: { line: 'b' } });
    channel.send({ kind: 'done' });
    channel.send({ kind: 'page', seq: 2, data: { line: 'late' } });
    await expect(handle.done).resolves.toBeUndefined();
    expect(pages).toEqual([
      [{ line: 'a' }, 0],
      [{ line: 'b' }, 1],
    ]);
  });

  it('rejects with the error of a first "error" message and delivers nothing', async () => {
    const { handle, pages } = start('mine-1');
    expect(handle.opId).toBe('mine-1');
    shell.channelOf('fetch').send({ kind: 'error', error: { code: 'git.cli_failed', message: 'git fetch failed', detail: 'no' } });
    const error = await rejection(handle.done);
    expect(error.toJSON()).toEqual({ code: 'git.cli_failed', message: 'git fetch failed', detail: 'no' });
    expect(pages).toEqual([]);
  });

  it('cancels after two pages: settles at once, sends cancel_operation once, drops later pages', async () => {
    const { handle, pages } = start();
    const channel = shell.channelOf('fetch');
    channel.send({ kind: 'page', seq: 0, data: { line: 'a' } });
    channel.send({ kind: 'page', seq: 1, data: { line: 'b' } });
    const cancelled = handle.cancel();
    const error = await rejection(handle.done);
    expect(error.toJSON()).toEqual({ code: 'op.cancelled', message: 'The operation was cancelled' });
    await cancelled;
    expect(shell.callsOf('cancel_operation')).toEqual([{ opId: handle.opId }]);
    channel.send({ kind: 'page', seq: 2, data: { line: 'c' } });
    await handle.cancel();
    expect(pages).toHaveLength(2);
    expect(shell.callsOf('cancel_operation')).toHaveLength(1);
  });

  it('swallows a failing cancel_operation', async () => {
    shell.on('cancel_operation', () => {
      throw 'gone';
    });
    const { handle } = start();
    await expect(handle.cancel()).resolves.toBeUndefined();
    expect((await rejection(handle.done)).code).toBe('op.cancelled');
  });

  it('returns an already rejected handle for invalid arguments and sends nothing', async () => {
    const handle = streamCommand('fetch', { ...fetchArgs, remote: '-evil' }, Line, () => undefined);
    const error = await rejection(handle.done);
    expect(error.toJSON()).toEqual({
      code: 'ipc.invalid_argument',
      message: 'Invalid argument remote for fetch',
      detail: 'remote: starts with a dash',
    });
    await handle.cancel();
    expect(shell.calls).toEqual([]);
  });

  it.each([
    ['a message of no known kind', { kind: 'chunk' }, 'Unexpected stream message from fetch', /^kind: /],
    ['a page without a whole seq', { kind: 'page', seq: 1.5, data: { line: 'a' } }, 'Unexpected stream message from fetch', /^seq: /],
    ['a page whose data breaks the page schema', { kind: 'page', seq: 0, data: { line: 3 } }, 'Unexpected page from fetch', /^line: /],
    ['a page whose data is not a record', { kind: 'page', seq: 0, data: 'x' }, 'Unexpected page from fetch', /^payload: /],
  ])('ends the stream on %s', async (_what, message, text, detail) => {
    const { handle, pages } = start();
    const channel = shell.channelOf('fetch');
    channel.send(message);
    channel.send({ kind: 'page', seq: 1, data: { line: 'after' } });
    const error = await rejection(handle.done);
    expect(error.code).toBe('internal');
    expect(error.message).toBe(text);
    expect(error.detail).toMatch(detail);
    expect(pages).toEqual([]);
  });

  it('rejects when the shell refuses the invocation', async () => {
    shell.on('fetch', () => {
      throw 'invalid args `remote` for command `fetch`: expected a string';
    });
    const { handle } = start();
    const error = await rejection(handle.done);
    expect(error.toJSON()).toEqual({
      code: 'ipc.invalid_argument',
      message: 'Invalid argument remote',
      detail: 'expected a string',
    });
  });
});
