import { beforeEach, describe, expect, it, vi } from 'vitest';
import { AppError, listenRepoChanged } from '../../src/bridge';
import type { RepoChanged } from '../../src/schemas';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

describe('listenRepoChanged', () => {
  it('fills the optional keys and drops undeclared ones', async () => {
    const seen: RepoChanged[] = [];
    await listenRepoChanged((p) => seen.push(p));
    expect(shell.callsOf('plugin:event|listen')[0]).toMatchObject({ event: 'repo:changed', target: { kind: 'Any' } });
    shell.emit('repo:changed', { repo: '/r', kinds: ['status'], paths: ['a.txt'], extra: 1 });
    shell.emit('repo:changed', { repo: '/r', kinds: ['index'], paths: [], indexPaths: ['b'], conflictsChanged: true });
    expect(seen).toEqual([
      { repo: '/r', kinds: ['status'], paths: ['a.txt'], indexPaths: null, conflictsChanged: false },
      { repo: '/r', kinds: ['index'], paths: [], indexPaths: ['b'], conflictsChanged: true },
    ]);
  });

  it('reports an invalid payload and keeps listening', async () => {
    const handler = vi.fn();
    const onInvalid = vi.fn();
    await listenRepoChanged(handler, onInvalid);
    shell.emit('repo:changed', { repo: '/r', kinds: ['branches'], paths: [] });
    expect(handler).not.toHaveBeenCalled();
    expect(onInvalid).toHaveBeenCalledWith(expect.stringMatching(/^Invalid repo:changed payload: Invalid type: Expected \(?"refs"/));
    shell.emit('repo:changed', { repo: '/r', kinds: ['refs'], paths: [] });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('writes invalid payloads to the console by default', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await listenRepoChanged(() => undefined);
    shell.emit('repo:changed', null);
    expect(spy).toHaveBeenCalledWith(expect.stringMatching(/^Invalid repo:changed payload: /));
    spy.mockRestore();
  });

  it('unlisten stops delivery and unregisters with the event id', async () => {
    const handler = vi.fn();
    const unlisten = await listenRepoChanged(handler);
    const [eventId] = shell.eventIds('repo:changed');
    await unlisten();
    await unlisten();
    expect(shell.callsOf('plugin:event|unlisten')).toEqual([{ event: 'repo:changed', eventId }]);
    expect(shell.eventIds('repo:changed')).toEqual([]);
    shell.emit('repo:changed', { repo: '/r', kinds: ['refs'], paths: [] });
    expect(handler).not.toHaveBeenCalled();
  });

  it('rejects with an AppError when the shell refuses to listen', async () => {
    shell.on('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not found';
    });
    const error = await listenRepoChanged(() => undefined).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect((error as AppError).message).toBe('Command plugin:event|listen not found');
  });
});
