import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { useOperationsStore } from '../../src/stores/operations';
import { useUpdaterStore } from '../../src/stores/updater';
import { installFakeShell, type FakeShell } from '../support/fakeShell';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
  setActivePinia(createPinia());
});

const found = { rid: 4, currentVersion: '0.12.0', version: '0.13.0', date: null, body: 'Notes', rawJson: {} };

/** A download_and_install call that stays open until the test settles it. */
function pendingInstall() {
  const settle: { resolve: () => void; reject: (reason: unknown) => void } = { resolve: () => {}, reject: () => {} };
  shell.on('plugin:updater|download_and_install', () => new Promise<void>((resolve, reject) => Object.assign(settle, { resolve, reject })));
  return settle;
}

describe('updater store', () => {
  it.each([
    [found, { kind: 'available', version: '0.13.0', body: 'Notes' }],
    [null, { kind: 'upToDate' }],
  ])('a check answering %j shows %j', async (answer, state) => {
    shell.on('plugin:updater|check', () => answer);
    const updater = useUpdaterStore();
    await updater.check();
    expect(updater.state).toEqual(state);
    expect(shell.callsOf('plugin:updater|check')).toEqual([{}]);
  });

  it.each([
    ['a text', 'Could not fetch a valid release JSON from the remote: x', 'Could not fetch a valid release JSON from the remote: x'],
    ['an error object', new Error('boom'), 'boom'],
    ['another value', { code: 7 }, '{"code":7}'],
  ])('a failing check with %s fails with its text as message and detail', async (_what, reason, text) => {
    shell.on('plugin:updater|check', () => {
      throw reason;
    });
    const updater = useUpdaterStore();
    await updater.check();
    expect(updater.state.kind).toBe('failed');
    const { error } = updater.state as { error: { code: string; message: string; detail?: string } };
    expect([error.code, error.message, error.detail]).toEqual(['updater.failed', text, text]);
  });

  it('reports progress against the content length, ends at the total and ends the operation', async () => {
    shell.on('plugin:updater|check', () => found);
    const settle = pendingInstall();
    const updater = useUpdaterStore();
    const operations = useOperationsStore();
    await updater.check();
    const installing = updater.install();
    expect(updater.state).toEqual({ kind: 'downloading', version: '0.13.0' });
    expect(shell.callsOf('plugin:updater|download_and_install')[0]).toMatchObject({ rid: 4 });
    const entry = () => operations.operations[0]!;
    expect(entry().opId).toMatch(/^update-/);
    expect([entry().label, entry().params]).toEqual(['downloadingUpdate', { version: '0.13.0' }]);

    const channel = shell.channelOf('plugin:updater|download_and_install', -1, 'onEvent');
    channel.send({ event: 'Started', data: { contentLength: 3500 } });
    expect([entry().done, entry().total]).toEqual([0, 3500]);
    for (const chunkLength of [1000, 2000, 500]) channel.send({ event: 'Progress', data: { chunkLength } });
    channel.send({ event: 'Finished' });
    expect([entry().done, entry().total]).toEqual([3500, 3500]);

    // A second install or check while downloading is ignored.
    await updater.install();
    await updater.check();
    expect(shell.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
    expect(shell.callsOf('plugin:updater|check')).toHaveLength(1);

    settle.resolve();
    await installing;
    expect(updater.state).toEqual({ kind: 'installed', version: '0.13.0' });
    expect(operations.operations).toEqual([]);
  });

  it('without a content length the progress stays indeterminate', async () => {
    shell.on('plugin:updater|check', () => found);
    const settle = pendingInstall();
    const updater = useUpdaterStore();
    const operations = useOperationsStore();
    await updater.check();
    const installing = updater.install();
    const channel = shell.channelOf('plugin:updater|download_and_install', -1, 'onEvent');
    channel.send({ event: 'Started', data: {} });
    channel.send({ event: 'Progress', data: { chunkLength: 10 } });
    expect(operations.currentFraction).toBeNull();
    settle.reject("the update's signature does not match");
    await installing;
    expect(updater.state).toMatchObject({ kind: 'failed', error: { message: "the update's signature does not match" } });
    expect(operations.operations).toEqual([]);
  });

  it('installs only what a check found, and a failed restart shows its text', async () => {
    const updater = useUpdaterStore();
    await updater.install();
    expect(shell.callsOf('plugin:updater|download_and_install')).toEqual([]);
    expect(updater.state).toEqual({ kind: 'idle' });
    shell.on('plugin:process|restart', () => {
      throw 'the program could not be restarted: gone';
    });
    await updater.restart();
    expect(updater.state).toMatchObject({
      kind: 'failed',
      error: { code: 'updater.failed', message: 'the program could not be restarted: gone' },
    });
  });
});
