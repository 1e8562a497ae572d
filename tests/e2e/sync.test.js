// Remotes, fetch, pull and push, and stashes as a person uses them, against a
// clone of a local bare repository; every result is checked with git.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, shotsFolder } from './support.js';

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
}

function identify(root) {
  // The program runs git with its own environment: the repository names who commits.
  git(root, 'config', 'user.name', 'Fixture User');
  git(root, 'config', 'user.email', 'fixture@example.com');
}

function commitFile(root, file, content, message) {
  fs.writeFileSync(path.join(root, file), content);
  git(root, 'add', file);
  git(root, 'commit', '--quiet', '-m', message);
  return git(root, 'rev-parse', 'HEAD');
}

/** A bare "remote", the repository the window opens (a clone of it) and a second clone that moves the remote. */
function makeFixture() {
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-sync-')));
  const bare = path.join(folder, 'remote.git');
  git(folder, 'init', '--quiet', '--bare', '--initial-branch=main', bare);
  const seed = path.join(folder, 'seed');
  git(folder, 'init', '--quiet', '--initial-branch=main', seed);
  identify(seed);
  commitFile(seed, 'notes.txt', 'one\n', 'first');
  git(seed, 'push', '--quiet', bare, 'main');
  const root = path.join(folder, 'repo');
  const other = path.join(folder, 'other');
  for (const clone of [root, other]) {
    git(folder, 'clone', '--quiet', bare, clone);
    identify(clone);
  }
  return { folder, bare, root, other };
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const exists = async (driver, testId) => (await driver.findElements(byTestId(testId))).length > 0;
const textOfAll = async (driver, selector) =>
  (await inPage(driver, `return [...document.querySelectorAll(args.selector)].map((e) => e.textContent.trim());`, { selector })).value;

async function waitFor(driver, testId, what = testId) {
  await eventually(() => exists(driver, testId), Boolean, what, 20_000);
}
async function gone(driver, testId) {
  await eventually(async () => !(await exists(driver, testId)), Boolean, `${testId} gone`, 20_000);
}

/** Waits for a toast reading `text` (or matching it) and answers its index among the toasts. */
async function toastSaying(driver, text) {
  const found = await eventually(
    () => textOfAll(driver, '[data-testid="toast-message"]'),
    (messages) => messages.some((message) => (text instanceof RegExp ? text.test(message) : message === text)),
    `a toast "${text}"`,
    30_000,
  );
  return found.findIndex((message) => (text instanceof RegExp ? text.test(message) : message === text));
}
async function dismissToasts(driver) {
  await inPage(driver, 'window.__TALVORU_TEST__.toasts.clear();');
}

async function runPaletteCommand(driver, label) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
  await waitFor(driver, 'palette');
  await driver.findElement(byTestId('palette-input')).sendKeys(label);
  await eventually(() => textOfAll(driver, '[data-testid="palette-row"]'), (rows) => rows[0]?.startsWith(label), `the palette offering ${label}`);
  await driver.findElement(byTestId('palette-input')).sendKeys(Key.ENTER);
  await gone(driver, 'palette');
}

/** Clicks a sync button once it can act (its refusal, if any, has cleared). */
async function clickSync(driver, testId, label) {
  await eventually(
    () => inPage(driver, `const b = document.querySelector('[data-testid="${testId}"]'); return b ? { label: b.getAttribute('aria-label'), unavailable: b.getAttribute('aria-disabled') } : null;`).then((r) => r.value),
    (button) => button !== null && button.unavailable === null && (label === undefined || button.label === label),
    `${testId} ready${label ? ` as "${label}"` : ''}`,
    20_000,
  );
  await driver.findElement(byTestId(testId)).click();
}

describe('remotes, fetch, pull, push and stashes', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openSession();
    await inPage(driver, `
      const emit = (payload) => window.__TALVORU_IPC__.invoke('plugin:event|emit', { event: 'drag-drop', payload });
      await emit({ type: 'enter', paths: [args.root], position: { x: 300, y: 300 } });
      await emit({ type: 'drop', paths: [args.root], position: { x: 300, y: 300 } });`, { root: fixture.root });
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (shown) => shown === fixture.root,
      'the repository open',
    );
    await waitFor(driver, 'sync-buttons');
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('the remotes sheet lists, adds and removes remotes, the address shown without its user part', async () => {
    await runPaletteCommand(driver, 'Remotes…');
    await waitFor(driver, 'remotes-sheet');
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'origin', 'origin listed');
    assert.deepEqual(await textOfAll(driver, '[data-testid="remote-url"]'), [git(fixture.root, 'remote', 'get-url', 'origin')]);

    await driver.findElement(byTestId('remotes-add-toggle')).click();
    await waitFor(driver, 'remotes-add-form');
    await driver.findElement(byTestId('remotes-add-name')).sendKeys('backup');
    await driver.findElement(byTestId('remotes-add-url')).sendKeys('https://ana:secret@git.example.invalid/team/app.git');
    await driver.findElement(byTestId('remotes-add-submit')).click();
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'backup,origin', 'backup listed');
    assert.equal(git(fixture.root, 'remote', 'get-url', 'backup'), 'https://ana:secret@git.example.invalid/team/app.git');
    assert.equal((await textOfAll(driver, '[data-testid="remote-url"]'))[0], 'https://***@git.example.invalid/team/app.git');
    assert.equal(await exists(driver, 'remotes-add-form'), false, 'the form hides after adding');
    await shot(driver, 'sync-remotes-sheet.png');

    await driver.findElement(byTestId('remote-remove')).click();
    await waitFor(driver, 'remove-remote-dialog');
    await shot(driver, 'sync-remove-remote.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'origin', 'backup removed');
    assert.equal(git(fixture.root, 'remote'), 'origin');
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'remotes-sheet');
  });

  test('fetch brings the remote branch up to date and pull fast-forwards to it', async () => {
    const moved = commitFile(fixture.other, 'notes.txt', 'one\ntwo\n', 'second');
    git(fixture.other, 'push', '--quiet', 'origin', 'main');
    await clickSync(driver, 'sync-fetch');
    await toastSaying(driver, 'Fetched every remote');
    assert.equal(git(fixture.root, 'rev-parse', 'origin/main'), moved);

    await clickSync(driver, 'sync-pull', 'Pull, 1 commit to bring');
    await toastSaying(driver, 'Pulled main');
    assert.equal(git(fixture.root, 'rev-parse', 'HEAD'), moved);
    assert.equal(git(fixture.root, 'status', '--porcelain'), '');
    await dismissToasts(driver);
  });

  test('push sends a new commit; a push the remote rejects offers Pull…, which merges, and the push then goes', async () => {
    const mine = commitFile(fixture.root, 'mine.txt', 'mine\n', 'mine');
    await clickSync(driver, 'sync-push', 'Push, 1 commit to send');
    await toastSaying(driver, 'Pushed main to origin');
    assert.equal(git(fixture.bare, 'rev-parse', 'main'), mine);

    git(fixture.other, 'pull', '--quiet', '--ff-only');
    const theirs = commitFile(fixture.other, 'theirs.txt', 'theirs\n', 'theirs');
    git(fixture.other, 'push', '--quiet', 'origin', 'main');
    const local = commitFile(fixture.root, 'local.txt', 'local\n', 'local');
    await dismissToasts(driver);
    await clickSync(driver, 'sync-push', 'Push, 1 commit to send');
    await toastSaying(driver, 'origin has commits that main does not have. Pull them, then push again.');
    assert.equal(git(fixture.bare, 'rev-parse', 'main'), theirs, 'the remote kept its commit');
    assert.match(await driver.findElement(byTestId('toast-output')).getText(), /\[rejected\]/);

    await driver.findElement(byTestId('toast-action')).click();
    await waitFor(driver, 'network-dialog');
    assert.equal(await driver.findElement(byTestId('network-dialog')).findElement({ css: '.dialog__title' }).getText(), 'Pull main');
    await shot(driver, 'sync-pull-dialog.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await toastSaying(driver, 'Pulled main');
    const parents = git(fixture.root, 'rev-list', '--parents', '-n', '1', 'HEAD').split(' ').slice(1);
    assert.deepEqual(parents.sort(), [local, theirs].sort(), 'HEAD merges the local and the remote commit');

    await dismissToasts(driver);
    await clickSync(driver, 'sync-push', 'Push, 2 commits to send');
    await toastSaying(driver, 'Pushed main to origin');
    assert.equal(git(fixture.bare, 'rev-parse', 'main'), git(fixture.root, 'rev-parse', 'HEAD'));
    await dismissToasts(driver);
  });

  test('a slow fetch shows in the status bar and Escape stops it', async () => {
    // A remote whose upload-pack waits a minute before it answers.
    git(fixture.root, 'remote', 'add', 'slow', fixture.bare);
    git(fixture.root, 'config', 'remote.slow.uploadpack', 'sleep 60; git-upload-pack');
    await runPaletteCommand(driver, 'Remotes…');
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'origin,slow', 'slow listed');
    const slowRow = await driver.findElement({ css: '[data-testid="remote-row"][data-remote="slow"]' });
    await slowRow.findElement(byTestId('remote-fetch')).click();
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-operation"]')?.textContent.trim() ?? '';`).then((r) => r.value),
      (shown) => shown.startsWith('Fetching slow'),
      'the fetch in the status bar',
    );
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'remotes-sheet');
    await shot(driver, 'sync-status-progress.png');

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'status-operation');
    assert.deepEqual(await textOfAll(driver, '[data-testid="toast"][data-kind="error"]'), [], 'a cancelled fetch shows no error');
    assert.equal(git(fixture.root, 'for-each-ref', 'refs/remotes/slow'), '', 'nothing was fetched');
    git(fixture.root, 'remote', 'remove', 'slow');
  });

  test('stashes are pushed, applied, popped and dropped; the drop leaves a sticky toast with the way back', async () => {
    const notes = path.join(fixture.root, 'notes.txt');
    const committed = fs.readFileSync(notes, 'utf8');
    // Null while git rewrites the stash reflog under our read.
    const stashList = () => {
      try {
        return git(fixture.root, 'stash', 'list', '--format=%gs').split('\n').filter(Boolean);
      } catch {
        return null;
      }
    };
    const shownStashes = () => textOfAll(driver, '[data-testid="stash-row"]:not([inert]) [data-testid="stash-text"]');
    // A row leaving the list stays drawn (inert) while it animates, and the list is drawn again when git
    // changes the working tree: click the newest live row's button once it takes the click.
    const clickInNewestStash = (testId) =>
      eventually(
        async () => {
          const [newest] = await driver.findElements({ css: '[data-testid="stash-row"]:not([inert])' });
          return newest ? newest.findElement(byTestId(testId)).click().then(() => true, () => false) : false;
        },
        Boolean,
        `${testId} clicked`,
      );

    await runPaletteCommand(driver, 'Stashes…');
    await waitFor(driver, 'stash-sheet');
    await waitFor(driver, 'stash-empty');

    for (const [content, message] of [['first change\n', 'first stash'], ['second change\n', 'second stash']]) {
      fs.writeFileSync(notes, content);
      await eventually(() => textOfAll(driver, '[data-testid="stash-push"]'), (labels) => labels[0] === 'Stash 1 change', 'the change counted');
      await driver.findElement(byTestId('stash-message')).sendKeys(message);
      await driver.findElement(byTestId('stash-push')).click();
      await eventually(stashList, (list) => list?.length > 0 && list[0].endsWith(message), `${message} made`);
      // git writes the stash first and cleans the working tree after it.
      await eventually(() => fs.readFileSync(notes, 'utf8'), (text) => text === committed, 'the working tree clean again');
      await eventually(shownStashes, (shown) => shown[0]?.endsWith(message), `${message} listed`);
    }
    assert.deepEqual(await shownStashes(), stashList());
    await shot(driver, 'sync-stash-sheet.png');

    // Apply the older one: it stays in the list.
    const rows = await driver.findElements({ css: '[data-testid="stash-row"]:not([inert])' });
    await rows[1].findElement(byTestId('stash-apply')).click();
    await eventually(() => fs.readFileSync(notes, 'utf8'), (text) => text === 'first change\n', 'the first stash applied');
    await toastSaying(driver, 'Stash applied');
    assert.equal(stashList().length, 2);
    git(fixture.root, 'checkout', '--', 'notes.txt');

    // Pop the newer one: it leaves the list.
    await clickInNewestStash('stash-pop');
    await eventually(() => fs.readFileSync(notes, 'utf8'), (text) => text === 'second change\n', 'the second stash popped');
    await eventually(stashList, (list) => list?.length === 1 && list[0].endsWith('first stash'), 'the popped stash gone');
    await eventually(shownStashes, (shown) => shown.length === 1 && shown[0].endsWith('first stash'), 'the list after the pop');
    git(fixture.root, 'checkout', '--', 'notes.txt');

    const last = git(fixture.root, 'rev-parse', 'stash@{0}');
    await dismissToasts(driver);
    await clickInNewestStash('stash-drop');
    await waitFor(driver, 'stash-drop-dialog');
    await shot(driver, 'sync-stash-drop.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(stashList, (list) => list?.length === 0, 'the stash dropped');
    await toastSaying(driver, `Stash dropped · ${last.slice(0, 7)} brings it back until git gc runs`);
    const sticky = await inPage(driver, `return window.__TALVORU_TEST__.toasts.toasts.map((t) => ({ sticky: t.sticky === true, output: t.output }));`);
    assert.deepEqual(sticky.value, [{ sticky: true, output: `git stash apply ${last}` }]);
    await waitFor(driver, 'stash-empty');
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'stash-sheet');
    await driver.findElement(byTestId('toast-action')).click();
    assert.equal(await driver.findElement(byTestId('toast-output')).getText(), `git stash apply ${last}`);
    await shot(driver, 'sync-stash-dropped.png');
  });
});
