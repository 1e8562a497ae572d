// A push the user already decided on waits for whatever network work runs:
// a fetch, pull or push of the open repository, or a project's bulk job.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { useProjectBulkStore } from '../../src/stores/projectView/bulk';
import { useRemotesStore, type PushRequest } from '../../src/stores/remotes';
import { useRepoStore } from '../../src/stores/repo';
import { useToastsStore } from '../../src/stores/toasts';
import { answerRepositoryOpen, installFakeShell, type FakeShell } from '../support/fakeShell';
import { closeRepositoryAfterEach } from '../support/repository';

let shell: FakeShell;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const request: PushRequest = { remote: 'origin', branch: 'main', tag: null, delete: false, setUpstream: false, forceWithLease: false };

beforeEach(async () => {
  shell = installFakeShell();
  setActivePinia(createPinia());
  answerRepositoryOpen(shell);
  shell.on('fetch', () => null);
  shell.on('push', () => null);
  await useRepoStore().open('/r');
});
closeRepositoryAfterEach();

describe('pushWhenFree', () => {
  it.each([
    [
      'a bulk job',
      () => {
        useProjectBulkStore().running = true;
      },
      () => {
        useProjectBulkStore().running = false;
      },
    ],
    ['a fetch', () => void useRemotesStore().fetch(null, false), () => shell.channelOf('fetch').send({ kind: 'done' })],
  ])('waits for %s to end, then pushes', async (_, start, end) => {
    const remotes = useRemotesStore();
    start();
    await flush();
    const pushed = remotes.pushWhenFree(request);
    await flush();
    expect(shell.callsOf('push')).toHaveLength(0);
    expect(useToastsStore().toasts.map((toast) => toast.key)).toContain('remotes.pushWaits');

    end();
    await flush();
    expect(shell.callsOf('push').map((args) => args.request)).toEqual([request]);
    shell.channelOf('push').send({ kind: 'done' });
    await pushed;
  });

  it('pushes at once when nothing runs', async () => {
    void useRemotesStore().pushWhenFree(request);
    await flush();
    expect(shell.callsOf('push')).toHaveLength(1);
    // The wait's own toast is what tells a push that waited.
    expect(useToastsStore().toasts.map((toast) => toast.key)).not.toContain('remotes.pushWaits');
  });
});
