// The repository watcher as the page sees it: watch_repository on a real
// repository, then a file written from outside reaches the page as repo:changed.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inPage, openSession } from './session.js';
import { eventually, git } from './support.js';

// The watcher batches changes for a short window before it emits; this leaves a slow machine room.
const EVENT_WAIT_MS = 5_000;

// scripts/e2e.sh gives the suite the fixture kit's git identity.
function makeRepository() {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-watch-')));
  git(root, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(root, 'README.md'), 'first\n');
  git(root, 'add', 'README.md');
  git(root, 'commit', '--quiet', '-m', 'first');
  return root;
}

// Records every repo:changed payload in window.__repoChanged, through the
// front end's own listener when the page exposes it, otherwise through the bridge.
const listenRepoChanged = `
  window.__repoChanged = [];
  const record = (payload) => window.__repoChanged.push(payload);
  const own = window.__TALVORU_TEST__?.listenRepoChanged;
  if (own) {
    await own(record);
    return 'front end';
  }
  const ipc = window.__TALVORU_IPC__;
  const handler = ipc.transformCallback((message) => record(message.payload));
  await ipc.invoke('plugin:event|listen', { event: 'repo:changed', target: { kind: 'Any' }, handler });
  return 'bridge';`;

describe('the repository watcher', () => {
  let driver;
  let root;
  before(async () => {
    root = makeRepository();
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('a file written in a watched repository reaches the page as a status change of that path', async () => {
    const listening = await inPage(driver, listenRepoChanged);
    assert.equal(listening.ok, true, JSON.stringify(listening));

    const watched = await inPage(driver, 'return await window.__TALVORU_IPC__.invoke("watch_repository", { root: args.root });', { root });
    assert.deepEqual(watched, { ok: true, value: null });

    fs.writeFileSync(path.join(root, 'notes.txt'), 'written from outside\n');

    const received = async () => (await inPage(driver, 'return window.__repoChanged;')).value;
    const hasChange = (payload) => payload.kinds.includes('status') && payload.paths.includes('notes.txt');
    const seen = await eventually(received, (all) => all.some(hasChange), 'repo:changed payloads', EVENT_WAIT_MS);
    const change = seen.find(hasChange);
    assert.equal(change.repo, root);
    assert.equal(typeof change.conflictsChanged, 'boolean');
  });
});
