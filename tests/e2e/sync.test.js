// Remotes, fetch, pull and push, and stashes as a person uses them, against a
// clone of a local bare repository; every result is checked with git.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, exists, gone, identify, openByDrop, openContextMenu, shotsFolder, sleep, waitFor } from './support.js';

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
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

const textOfAll = async (driver, selector) =>
  (await inPage(driver, `return [...document.querySelectorAll(args.selector)].map((e) => e.textContent.trim());`, { selector })).value;


/** The file's text, or null while git has it removed to write it anew. */
function textWhileGitWrites(file) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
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

/** Shows the graph, waits for the badge of `fullName` and opens its menu (`menu`: the menu's test id). */
async function openBadgeMenu(driver, fullName, menu = 'ref-menu') {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  await openContextMenu(driver, `[data-testid="commit-rows"] [data-ref="${fullName}"]`, menu, `the badge of ${fullName}`);
}
async function choose(driver, testId) {
  await waitFor(driver, testId);
  await driver.findElement(byTestId(testId)).click();
}
async function confirmIn(driver, dialog) {
  await waitFor(driver, dialog);
  await driver.findElement(By.css(`[data-testid="${dialog}"] [data-testid="dialog-confirm"]`)).click();
  await gone(driver, dialog);
}
const onRemote = (bare, ref) => {
  try {
    return git(bare, 'rev-parse', '--verify', '--quiet', ref);
  } catch {
    return null;
  }
};
/** Waits for `ref` on the bare remote to read `expected` (null: gone); a timeout shows the toasts of the moment. */
async function remoteReads(driver, bare, ref, expected, what) {
  await eventually(
    async () => ({ tip: onRemote(bare, ref), toasts: await textOfAll(driver, '[data-testid="toast-message"]') }),
    (state) => state.tip === expected,
    what,
    30_000,
  );
}

describe('remotes, fetch, pull, push and stashes', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openSession();
    await openByDrop(driver, fixture.root);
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
    // The arrows walk the rows; the row keeps the focus stop it was left on.
    const focusedRemote = () => inPage(driver, 'return document.activeElement?.getAttribute("data-remote") ?? null;').then((r) => r.value);
    await inPage(driver, 'document.querySelector(\'[data-testid="remote-row"]\').focus();');
    for (const [key, expected] of [[Key.ARROW_DOWN, 'origin'], [Key.ARROW_DOWN, 'origin'], [Key.ARROW_UP, 'backup'], [Key.END, 'origin']]) {
      await driver.actions().sendKeys(key).perform();
      assert.equal(await focusedRemote(), expected);
    }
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

  test('a confirmation that removes its own row leaves the focus in the sheet: on the next row, else the sheet, so Escape closes it', async () => {
    const { root } = fixture;
    const focused = () =>
      inPage(
        driver,
        `const e = document.activeElement;
         return { remote: e?.dataset.remote ?? null, stash: e?.dataset.stash ?? null, sheet: e?.getAttribute('role') === 'dialog' ? e.closest('[data-testid$="-sheet"]')?.dataset.testid : null };`,
      ).then((r) => r.value);
    const pressPalette = () => driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    /** Ctrl+K opens the palette over the sheet; Escape closes it and gives the focus back where it was in the sheet. */
    const paletteOverSheet = async (sheet) => {
      const before = await focused();
      await pressPalette();
      await waitFor(driver, 'palette');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await gone(driver, 'palette');
      await eventually(focused, (now) => JSON.stringify(now) === JSON.stringify(before), `the focus back in ${sheet}`);
    };
    /** Clicks the trash of the row `attribute`=`name`, confirms `dialog` and waits for the list to lose a row. */
    const removeRow = async (attribute, name, trash, dialog) => {
      const rows = () => inPage(driver, `return document.querySelectorAll('[${attribute}]:not([inert])').length;`).then((r) => r.value);
      const before = await rows();
      await driver.findElement(By.css(`[${attribute}="${name}"]:not([inert]) [data-testid="${trash}"]`)).click();
      await confirmIn(driver, dialog);
      await eventually(rows, (count) => count === before - 1, `${name} gone from the list`, 20_000);
    };

    // Remotes: the removed row's place goes to the row after it.
    git(root, 'remote', 'add', 'alpha', 'https://git.example.invalid/alpha.git');
    git(root, 'remote', 'add', 'beta', 'https://git.example.invalid/beta.git');
    await runPaletteCommand(driver, 'Remotes…');
    await waitFor(driver, 'remotes-sheet');
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'alpha,beta,origin', 'three remotes');
    await removeRow('data-remote', 'alpha', 'remote-remove', 'remove-remote-dialog');
    await eventually(focused, (now) => now.remote === 'beta', 'the next remote focused');
    // The palette opens over the sheet and gives the focus back to it; Escape then closes the sheet.
    await shot(driver, 'sync-remote-removed-focus.png');
    await paletteOverSheet('remotes-sheet');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'remotes-sheet');
    git(root, 'remote', 'remove', 'beta');

    // Stashes: dropping stash@{0} focuses the next row, dropping the last the sheet.
    const notes = path.join(root, 'notes.txt');
    for (const message of ['older', 'newer']) {
      fs.writeFileSync(notes, `${message}\n`);
      git(root, 'stash', 'push', '--quiet', '-m', message);
    }
    await runPaletteCommand(driver, 'Stashes…');
    await waitFor(driver, 'stash-sheet');
    await eventually(() => textOfAll(driver, '[data-testid="stash-name"]'), (names) => names.join() === 'stash@{0},stash@{1}', 'two stashes');
    await removeRow('data-stash', 'stash@{0}', 'stash-drop', 'stash-drop-dialog');
    await eventually(() => textOfAll(driver, '[data-testid="stash-row"]:not([inert]) [data-testid="stash-text"]'), (texts) => texts.length === 1 && texts[0].endsWith('older'), 'the older stash left');
    await eventually(focused, (now) => now.stash === 'stash@{0}', 'the row after the dropped one focused');
    await removeRow('data-stash', 'stash@{0}', 'stash-drop', 'stash-drop-dialog');
    await waitFor(driver, 'stash-empty');
    await eventually(focused, (now) => now.sheet === 'stash-sheet', 'the sheet focused');
    await paletteOverSheet('stash-sheet');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'stash-sheet');
    await dismissToasts(driver);
  });

  test('a stash row moved to by keys after a mouse click is marked', async () => {
    const { root } = fixture;
    const notes = path.join(root, 'notes.txt');
    for (const message of ['older', 'newer']) {
      fs.writeFileSync(notes, `${message}\n`);
      git(root, 'stash', 'push', '--quiet', '-m', message);
    }
    const focusedStash = () => inPage(driver, 'return document.activeElement?.dataset.stash ?? null;').then((r) => r.value);
    const backgrounds = () =>
      inPage(driver, `return [...document.querySelectorAll('[data-testid="stash-row"]')].map((row) => getComputedStyle(row).backgroundColor);`).then((r) => r.value);
    await runPaletteCommand(driver, 'Stashes…');
    await waitFor(driver, 'stash-sheet');
    await eventually(() => textOfAll(driver, '[data-testid="stash-name"]'), (names) => names.join() === 'stash@{0},stash@{1}', 'two stashes');
    await driver.findElement(By.css('[data-stash="stash@{0}"] [data-testid="stash-text"]')).click();
    await eventually(focusedStash, (name) => name === 'stash@{0}', 'the clicked row focused');
    const unmarked = (await backgrounds())[1];
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await eventually(focusedStash, (name) => name === 'stash@{1}', 'the next row focused');
    await shot(driver, 'sync-stash-row-by-keys.png');
    const [left, moved] = await backgrounds();
    assert.notEqual(moved, unmarked, 'the row moved to is marked');
    assert.equal(left, unmarked, 'the row left is not');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'stash-sheet');
    git(root, 'stash', 'clear');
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

  test("a branch's menu pushes it, and its delete takes the remote branch too; a tag is pushed and deleted on the remote", async () => {
    const { root, bare } = fixture;
    git(root, 'switch', '--quiet', '-c', 'feature');
    const tip = commitFile(root, 'feature.txt', 'feature\n', 'feature');
    git(root, 'switch', '--quiet', 'main');
    await openBadgeMenu(driver, 'refs/heads/feature');
    await choose(driver, 'ref-menu-push');
    await waitFor(driver, 'network-dialog');
    assert.equal(await driver.findElement(byTestId('network-dialog-target')).getText(), 'feature → origin/feature');
    await confirmIn(driver, 'network-dialog');
    await toastSaying(driver, 'Pushed feature to origin');
    assert.equal(onRemote(bare, 'refs/heads/feature'), tip);
    assert.equal(git(root, 'rev-parse', '--abbrev-ref', 'feature@{upstream}'), 'origin/feature', 'set as upstream');

    await dismissToasts(driver);
    await eventually(
      () => inPage(driver, `return window.__TALVORU_TEST__.repo.refs.some((entry) => entry.fullName === 'refs/remotes/origin/feature');`).then((r) => r.value),
      Boolean,
      'origin/feature among the refs',
    );
    await openBadgeMenu(driver, 'refs/heads/feature');
    await choose(driver, 'ref-menu-delete');
    await waitFor(driver, 'branch-delete-remote-too');
    await driver.findElement(By.css('[data-testid="branch-delete-remote-too"]')).click();
    await eventually(() => textOfAll(driver, '[data-testid="branch-delete-dialog"]'), (texts) => texts[0]?.includes('feature leaves origin for everyone'), 'the consequence line');
    await shot(driver, 'sync-delete-branch-remote-too.png');
    await confirmIn(driver, 'branch-delete-dialog');
    await remoteReads(driver, bare, 'refs/heads/feature', null, 'feature deleted on origin');
    assert.equal(git(root, 'branch', '--list', 'feature'), '', 'and locally');
    assert.equal(git(root, 'for-each-ref', 'refs/remotes/origin/feature'), '');

    git(root, 'tag', 'v1');
    const tagged = git(root, 'rev-parse', 'v1');
    await openBadgeMenu(driver, 'refs/tags/v1');
    await choose(driver, 'ref-menu-push-tag');
    await confirmIn(driver, 'remote-ref-dialog');
    // The push has ended only when the window says so, after git has written the remote.
    await toastSaying(driver, 'Pushed v1 to origin');
    assert.equal(onRemote(bare, 'refs/tags/v1'), tagged, 'v1 on origin');

    await openBadgeMenu(driver, 'refs/tags/v1');
    await choose(driver, 'ref-menu-delete');
    await waitFor(driver, 'tag-delete-remote-too');
    await driver.findElement(byTestId('tag-delete-remote-too')).click();
    await confirmIn(driver, 'tag-delete-dialog');
    await remoteReads(driver, bare, 'refs/tags/v1', null, 'v1 deleted on origin');
    assert.equal(git(root, 'tag', '--list', 'v1'), '', 'and locally');
    await dismissToasts(driver);
  });

  test("a remote branch's menu fetches its remote, pulls it into the current branch and deletes it on the remote", async () => {
    const { root, bare, other } = fixture;
    git(other, 'fetch', '--quiet', 'origin');
    git(other, 'switch', '--quiet', '-c', 'extra', 'origin/main');
    const extra = commitFile(other, 'extra.txt', 'extra\n', 'extra');
    git(other, 'push', '--quiet', 'origin', 'extra');
    // The remote branch's badge needs it fetched once; the menu's fetch then brings its next commit.
    git(root, 'fetch', '--quiet', 'origin');
    const more = commitFile(other, 'extra.txt', 'extra\nmore\n', 'more');
    git(other, 'push', '--quiet', 'origin', 'extra');
    assert.equal(git(root, 'rev-parse', 'origin/extra'), extra);
    await openBadgeMenu(driver, 'refs/remotes/origin/extra');
    await choose(driver, 'ref-menu-fetch');
    await toastSaying(driver, 'Fetched origin');
    assert.equal(git(root, 'rev-parse', 'origin/extra'), more);

    await openBadgeMenu(driver, 'refs/remotes/origin/extra');
    await choose(driver, 'ref-menu-pull-into');
    await waitFor(driver, 'network-dialog');
    assert.equal(await driver.findElement(byTestId('network-dialog')).findElement({ css: '.dialog__title' }).getText(), 'Pull main');
    await confirmIn(driver, 'network-dialog');
    await toastSaying(driver, 'Pulled main');
    assert.equal(git(root, 'merge-base', '--is-ancestor', more, 'HEAD'), '', 'main holds the remote branch');
    git(root, 'push', '--quiet', 'origin', 'main');

    await dismissToasts(driver);
    // From the sidebar's remote branches: the graph now draws origin/extra together with main.
    await choose(driver, 'sidebar-button-remote');
    const extraRow = By.xpath(`//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="origin/extra"]]`);
    await eventually(() => driver.findElements(extraRow).then((found) => found.length > 0), Boolean, 'origin/extra listed');
    // The list reorders when the pushed main is read back, and a click aimed at a row that moves
    // lands on its neighbour: the dialog names the branch it deletes, so only that one is confirmed.
    await eventually(
      async () => {
        await driver.actions().contextClick(await driver.findElement(extraRow)).perform();
        await choose(driver, 'ref-menu-delete');
        await waitFor(driver, 'remote-ref-dialog');
        const title = await driver.findElement(By.css('[data-testid="remote-ref-dialog"] .dialog__title')).getText();
        if (title === 'Delete extra on origin?') return true;
        await driver.findElement(By.css('[data-testid="remote-ref-dialog"] [data-testid="dialog-cancel"]')).click();
        await gone(driver, 'remote-ref-dialog');
        return false;
      },
      Boolean,
      'the delete dialog of origin/extra',
      20_000,
    );
    await confirmIn(driver, 'remote-ref-dialog');
    await remoteReads(driver, bare, 'refs/heads/extra', null, 'extra deleted on origin');
    await toastSaying(driver, /^Deleted extra on origin/);
    // Its action shows the push that puts the branch back where it was.
    const restore = await inPage(
      driver,
      `const toast = [...document.querySelectorAll('[data-testid="toast"]')]
         .find((element) => element.querySelector('[data-testid="toast-message"]').textContent.startsWith('Deleted extra on origin'));
       const action = toast.querySelector('[data-testid="toast-action"]');
       const label = action.textContent.trim();
       action.click();
       await new Promise((r) => requestAnimationFrame(r));
       return { label, output: toast.querySelector('[data-testid="toast-output"]')?.textContent ?? null };`,
    );
    assert.deepEqual(restore.value, { label: 'Show command', output: `git push origin ${more}:refs/heads/extra` });
    await dismissToasts(driver);
    // A row chosen in the panel scopes the graph to it (the driver's right click also clicks, and
    // the removed row's place takes the choice); once the panel has closed, which settles that
    // choice, the rest of the suite reads every branch.
    if (await exists(driver, 'sidebar-panel-remote')) await choose(driver, 'sidebar-button-remote');
    await gone(driver, 'sidebar-panel-remote');
    await inPage(driver, 'window.__TALVORU_TEST__.graph.setScope({ kind: "all" });');
  });

  test("the commit box's push commits and pushes in one step", async () => {
    const { root, bare } = fixture;
    commitFile(root, 'ahead.txt', 'ahead\n', 'ahead');
    fs.writeFileSync(path.join(root, 'boxed.txt'), 'boxed\n');
    git(root, 'add', 'boxed.txt');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'changes-screen');
    await eventually(() => textOfAll(driver, '[data-testid="commit-box-push"]'), (labels) => labels[0] === 'Push 1', 'the box push, one ahead');
    const subject = await driver.findElement(byTestId('commit-subject'));
    await subject.sendKeys('boxed');
    await shot(driver, 'sync-commit-box-push.png');
    await subject.sendKeys(Key.chord(Key.SHIFT, Key.CONTROL, Key.ENTER));
    await toastSaying(driver, 'Pushed main to origin');
    assert.equal(git(root, 'log', '-1', '--format=%s'), 'boxed');
    assert.equal(onRemote(bare, 'refs/heads/main'), git(root, 'rev-parse', 'HEAD'));
    assert.equal(git(root, 'status', '--porcelain'), '');
    await gone(driver, 'commit-box-push');
    await dismissToasts(driver);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  });

  test("the clean-up opens from the sidebar's branch list and its fetch and prune runs as a fetch of every remote", async () => {
    await choose(driver, 'sidebar-button-local');
    await choose(driver, 'sidebar-clean-up');
    await waitFor(driver, 'cleanup-dialog');
    await choose(driver, 'cleanup-fetch-prune');
    await toastSaying(driver, 'Fetched every remote');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'cleanup-dialog');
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

    // A tag deleted on origin too while the fetch runs: the remote half waits for it instead of being dropped.
    const { root, bare } = fixture;
    git(root, 'tag', 'v2');
    git(root, 'push', '--quiet', 'origin', 'v2');
    const tagged = git(root, 'rev-parse', 'v2');
    await openBadgeMenu(driver, 'refs/tags/v2');
    await choose(driver, 'ref-menu-delete');
    await waitFor(driver, 'tag-delete-remote-too');
    await driver.findElement(byTestId('tag-delete-remote-too')).click();
    await confirmIn(driver, 'tag-delete-dialog');
    await toastSaying(driver, 'The push waits for the fetch, pull or push that is running, and starts once it ends.');
    assert.equal(git(root, 'tag', '--list', 'v2'), '', 'deleted here at once');
    assert.equal(onRemote(bare, 'refs/tags/v2'), tagged, 'kept on origin while the fetch runs');

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await remoteReads(driver, bare, 'refs/tags/v2', null, 'v2 deleted on origin once the fetch stopped');
    await toastSaying(driver, /^Deleted v2 on origin/);
    await gone(driver, 'status-operation');
    assert.deepEqual(await textOfAll(driver, '[data-testid="toast"][data-kind="error"]'), [], 'a cancelled fetch shows no error');
    assert.equal(git(fixture.root, 'for-each-ref', 'refs/remotes/slow'), '', 'nothing was fetched');
    await dismissToasts(driver);
    git(fixture.root, 'remote', 'remove', 'slow');
  });

  test('a fetch of every remote reads "Fetching" in the status bar, with no name left empty', async () => {
    git(fixture.root, 'remote', 'add', 'slow', fixture.bare);
    git(fixture.root, 'config', 'remote.slow.uploadpack', 'sleep 60; git-upload-pack');
    await runPaletteCommand(driver, 'Remotes…');
    await eventually(() => textOfAll(driver, '[data-testid="remote-name"]'), (names) => names.join() === 'origin,slow', 'slow listed');
    await driver.findElement(byTestId('remotes-fetch-all')).click();
    // The label, before the progress line git adds after " · ".
    const label = () =>
      inPage(driver, `return document.querySelector('[data-testid="status-operation"]')?.textContent.trim().split(' · ')[0] ?? null;`).then((r) => r.value);
    await eventually(label, (shown) => shown !== null, 'the fetch in the status bar');
    assert.equal(await label(), 'Fetching');
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'remotes-sheet');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'status-operation');
    await dismissToasts(driver);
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
      await eventually(() => textWhileGitWrites(notes), (text) => text === committed, 'the working tree clean again');
      await eventually(shownStashes, (shown) => shown[0]?.endsWith(message), `${message} listed`);
    }
    assert.deepEqual(await shownStashes(), stashList());
    await shot(driver, 'sync-stash-sheet.png');

    // The list keys move the selection: End to the last row, Home back to the first, j and k between them.
    const focusedStash = () => inPage(driver, `return document.activeElement?.closest('[data-testid="stash-row"]')?.dataset.stash ?? null;`).then((r) => r.value);
    await inPage(driver, `document.querySelector('[data-testid="stash-row"]:not([inert])').focus();`);
    await eventually(focusedStash, (name) => name === 'stash@{0}', 'the first stash focused');
    for (const [key, expected] of [[Key.END, 'stash@{1}'], [Key.HOME, 'stash@{0}'], ['j', 'stash@{1}'], ['k', 'stash@{0}']]) {
      await driver.actions().sendKeys(key).perform();
      await eventually(focusedStash, (name) => name === expected, `${expected} focused after ${key === Key.END ? 'End' : key === Key.HOME ? 'Home' : key}`, 2_000);
    }

    // Apply the older one: it stays in the list.
    const rows = await driver.findElements({ css: '[data-testid="stash-row"]:not([inert])' });
    await rows[1].findElement(byTestId('stash-apply')).click();
    await eventually(() => textWhileGitWrites(notes), (text) => text === 'first change\n', 'the first stash applied');
    await toastSaying(driver, 'Stash applied');
    assert.equal(stashList().length, 2);
    git(fixture.root, 'checkout', '--', 'notes.txt');

    // Pop the newer one: it leaves the list.
    await clickInNewestStash('stash-pop');
    await eventually(() => textWhileGitWrites(notes), (text) => text === 'second change\n', 'the second stash popped');
    await eventually(stashList, (list) => list?.length === 1 && list[0].endsWith('first stash'), 'the popped stash gone');
    await eventually(shownStashes, (shown) => shown.length === 1 && shown[0].endsWith('first stash'), 'the list after the pop');
    git(fixture.root, 'checkout', '--', 'notes.txt');

    const last = git(fixture.root, 'rev-parse', 'stash@{0}');
    await dismissToasts(driver);
    // A click while the popped row still animates out can land on that inert row: ask again until the question shows.
    await eventually(
      async () => {
        if (!(await exists(driver, 'stash-drop-dialog'))) await clickInNewestStash('stash-drop');
        return eventually(() => exists(driver, 'stash-drop-dialog'), Boolean, 'the drop question', 2_000).then(
          () => true,
          () => false,
        );
      },
      Boolean,
      'the drop question',
      20_000,
    );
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

  test("a stash badge's menu pops the stash, and its Drop… asks in the stash sheet", async () => {
    const { root } = fixture;
    const notes = path.join(root, 'notes.txt');
    const committed = fs.readFileSync(notes, 'utf8');
    // Null while git rewrites the stash reflog under our read.
    const stashCount = () => {
      try {
        return git(root, 'stash', 'list').split('\n').filter(Boolean).length;
      } catch {
        return null;
      }
    };
    fs.writeFileSync(notes, 'badge change\n');
    git(root, 'stash', 'push', '--quiet', '-m', 'badge stash');
    await openBadgeMenu(driver, 'refs/stash', 'stash-menu');
    await shot(driver, 'sync-stash-badge-menu.png');
    await choose(driver, 'stash-menu-pop');
    await eventually(() => textWhileGitWrites(notes), (text) => text === 'badge change\n', 'the stash popped');
    await eventually(stashCount, (n) => n === 0, 'the popped stash gone');

    git(root, 'stash', 'push', '--quiet', '-m', 'badge stash');
    assert.equal(fs.readFileSync(notes, 'utf8'), committed);
    await openBadgeMenu(driver, 'refs/stash', 'stash-menu');
    await choose(driver, 'stash-menu-drop');
    await waitFor(driver, 'stash-sheet');
    await confirmIn(driver, 'stash-drop-dialog');
    await eventually(stashCount, (n) => n === 0, 'the stash dropped');
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'stash-sheet');
  });

  test('pull and push are refused while a merge is in progress and come back once it is aborted', async () => {
    const { root } = fixture;
    const operationText = 'A merge, rebase, cherry-pick or revert is in progress: finish or abort it first.';
    const refusals = () =>
      inPage(driver, `return ['sync-pull', 'sync-push'].map((id) => document.querySelector('[data-testid="' + id + '"]')?.getAttribute('aria-description') ?? null);`).then((r) => r.value);
    git(root, 'switch', '--quiet', '-c', 'clash');
    commitFile(root, 'notes.txt', 'theirs\n', 'theirs');
    git(root, 'switch', '--quiet', 'main');
    commitFile(root, 'notes.txt', 'ours\n', 'ours');
    assert.throws(() => git(root, 'merge', '--quiet', 'clash'), 'the merge stops on the conflict');
    await waitFor(driver, 'in-progress-banner');
    await eventually(refusals, (texts) => texts.every((text) => text === operationText), 'pull and push refused for the merge');
    // The buttons act on nothing now; the pull shortcut says why.
    await dismissToasts(driver);
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('l').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await toastSaying(driver, operationText);
    await shot(driver, 'sync-refused-during-merge.png');

    git(root, 'merge', '--abort');
    await gone(driver, 'in-progress-banner');
    await eventually(refusals, (texts) => texts.every((text) => text !== operationText), 'pull and push offered again');
    await dismissToasts(driver);
  });

  test('a remote whose name holds a slash stays whole in a branch pattern and in the undo of a pushed commit', async () => {
    const { root, bare } = fixture;
    commitFile(root, 'slash.txt', 'slash\n', 'slash');
    git(root, 'push', '--quiet', 'origin', 'main');
    git(root, 'remote', 'add', 'team/eu', bare);
    git(root, 'fetch', '--quiet', 'team/eu');
    git(root, 'branch', '--quiet', '--set-upstream-to=team/eu/main', 'main');
    const page = (body) => inPage(driver, body).then((r) => r.value);
    await eventually(
      () => page('const b = window.__TALVORU_TEST__.repo.currentBranch; return b && { upstream: b.upstream, ahead: b.ahead };'),
      (branch) => branch?.upstream === 'team/eu/main' && branch.ahead === 0,
      'main tracking team/eu/main, level with it',
    );

    // The pattern tests a remote branch by what follows its remote's whole name: team/eu/main is a "main".
    await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
    await driver.findElement(By.css('[data-testid="graph-scope"] button')).click();
    await driver.findElement(By.css('[data-testid="option"][data-value="choose-pattern"]')).click();
    await waitFor(driver, 'pattern-popover');
    await driver.findElement(byTestId('pattern-popover-input')).sendKeys('main');
    await eventually(() => textOfAll(driver, '[data-testid="pattern-popover-line"]'), (lines) => lines[0] === '3 branches: 1 local, 2 remote', 'main, origin/main and team/eu/main matched');
    await driver.findElement(byTestId('pattern-popover-input')).sendKeys(Key.ENTER);
    await eventually(
      () => page('return [...window.__TALVORU_TEST__.graph.patternMatches].sort();'),
      (names) => JSON.stringify(names) === JSON.stringify(['refs/heads/main', 'refs/remotes/origin/main', 'refs/remotes/team/eu/main']),
      'the graph scoped to the three',
    );
    await choose(driver, 'graph-clear-filters');

    // HEAD is on team/eu already: undoing it asks first, naming that remote.
    const before = git(root, 'rev-parse', 'HEAD');
    await runPaletteCommand(driver, 'Undo last commit');
    await waitFor(driver, 'undo-commit-dialog');
    const question = (await textOfAll(driver, '[data-testid="undo-commit-dialog"]'))[0];
    assert.ok(question.includes(`${before.slice(0, 7)} is on team/eu already.`), question);
    await driver.findElement(By.css('[data-testid="undo-commit-dialog"] [data-testid="dialog-cancel"]')).click();
    await gone(driver, 'undo-commit-dialog');
    assert.equal(git(root, 'rev-parse', 'HEAD'), before);

    git(root, 'branch', '--quiet', '--set-upstream-to=origin/main', 'main');
    git(root, 'remote', 'remove', 'team/eu');
    await eventually(
      () => page('return window.__TALVORU_TEST__.repo.currentBranch?.upstream ?? null;'),
      (upstream) => upstream === 'origin/main',
      'main tracking origin/main again',
    );
  });

  test('with the repository unwatched, a pull and a stash pop that stop on conflicts show the banner and the conflict at once', async () => {
    const { root, other, folder } = fixture;
    // Watching is the window's only other way to learn of the conflicts: it goes to another repository.
    const decoy = path.join(folder, 'decoy');
    git(folder, 'init', '--quiet', decoy);
    const watched = await inPage(driver, 'return await window.__TALVORU_IPC__.invoke("watch_repository", { root: args.root });', { root: decoy });
    assert.deepEqual(watched, { ok: true, value: null });
    const title = () => inPage(driver, `return document.querySelector('[data-testid="in-progress-banner-title"]')?.textContent.trim() ?? null;`).then((r) => r.value);
    const unmerged = () => git(root, 'diff', '--name-only', '--diff-filter=U');

    // The pull merges a remote commit that changed notes.txt as the local one did.
    git(root, 'push', '--quiet', 'origin', 'main');
    git(other, 'fetch', '--quiet', 'origin');
    git(other, 'switch', '--quiet', '-C', 'theirs-side', 'origin/main');
    commitFile(other, 'notes.txt', 'their side\n', 'their side');
    git(other, 'push', '--quiet', 'origin', 'HEAD:main');
    commitFile(root, 'notes.txt', 'our side\n', 'our side');
    await dismissToasts(driver);
    // "Pull" (pull now) comes first among the palette's rows: the dialog's row is the one without keys.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'palette');
    await driver.findElement(byTestId('palette-input')).sendKeys('Pull…');
    const dialogRow = await eventually(() => textOfAll(driver, '[data-testid="palette-row"]'), (rows) => rows.includes('Pull…'), 'the palette offering Pull…');
    await driver.findElements(byTestId('palette-row')).then((rows) => rows[dialogRow.indexOf('Pull…')].click());
    await confirmIn(driver, 'network-dialog');
    await eventually(title, (text) => text?.startsWith('Merging') && text.endsWith(' · 1 conflict'), 'the merge banner');
    assert.equal(unmerged(), 'notes.txt');
    // The changes lists read the conflict at once too.
    await eventually(
      () => inPage(driver, `return !!document.querySelector('[data-change-row][data-list="conflicts"][data-path="notes.txt"]');`).then((r) => r.value),
      Boolean,
      'notes.txt listed as a conflict',
    );
    await choose(driver, 'in-progress-abort');
    await waitFor(driver, 'dialog-confirm');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await gone(driver, 'in-progress-banner');
    assert.equal(fs.existsSync(path.join(root, '.git', 'MERGE_HEAD')), false, 'the merge aborted');

    // The stash pop brings a change of notes.txt onto a commit that changed it too.
    fs.writeFileSync(path.join(root, 'notes.txt'), 'stashed side\n');
    await runPaletteCommand(driver, 'Stashes…');
    await waitFor(driver, 'stash-sheet');
    await driver.findElement(byTestId('stash-message')).sendKeys('clashing stash');
    await driver.findElement(byTestId('stash-push')).click();
    await eventually(() => textOfAll(driver, '[data-testid="stash-row"]:not([inert]) [data-testid="stash-text"]'), (shown) => shown[0]?.endsWith('clashing stash'), 'the stash listed');
    await eventually(() => textWhileGitWrites(path.join(root, 'notes.txt')), (text) => text === 'our side\n', 'the working tree clean again');
    commitFile(root, 'notes.txt', 'committed side\n', 'committed side');
    await driver.findElement(By.css('[data-testid="stash-row"]:not([inert]) [data-testid="stash-pop"]')).click();
    await eventually(title, (text) => text === 'Conflicts on main · 1 conflict', 'the conflicts banner');
    await gone(driver, 'stash-sheet');
    assert.equal(unmerged(), 'notes.txt');
    assert.equal(git(root, 'stash', 'list', '--format=%s').endsWith('clashing stash'), true, 'the stash kept');
    await shot(driver, 'sync-stash-pop-conflicts.png');

    git(root, 'reset', '--quiet', '--hard');
    git(root, 'stash', 'drop', '--quiet');
    await inPage(driver, 'await window.__TALVORU_IPC__.invoke("watch_repository", { root: args.root });', { root });
  });
});
