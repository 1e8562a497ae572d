// The worktrees screen as a person uses it on a repository made by git:
// the table against `git worktree list --porcelain`, adding a worktree for a
// new branch (which joins the project), locking it with a reason, unlocking,
// removing it with its branch (which leaves the project), and pruning an
// entry whose folder is gone; and the main row's counts while a linked
// worktree is the window's repository.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, commitFile, eventually, exists, fixtureRepository, git, openByDrop, shotsFolder, writeSettings } from './support.js';

// main is one commit ahead of origin/main; side (in a linked worktree) is two
// ahead of main and one behind; lost is a linked worktree whose folder is gone.
function makeFixture() {
  const { folder, root } = fixtureRepository('worktrees', 'app');
  const origin = path.join(folder, 'origin.git');
  git(folder, 'init', '--quiet', '--bare', '--initial-branch=main', origin);
  git(root, 'remote', 'add', 'origin', origin);
  commitFile(root, 'base.txt', 'base\n', 'base');
  git(root, 'push', '--quiet', '-u', 'origin', 'main');
  git(root, 'branch', 'side');
  commitFile(root, 'main.txt', 'main\n', 'main work');

  const side = path.join(folder, 'side-wt');
  git(root, 'worktree', 'add', '--quiet', side, 'side');
  commitFile(side, 'side1.txt', 'one\n', 'side one');
  commitFile(side, 'side2.txt', 'two\n', 'side two');

  const lost = path.join(folder, 'lost-wt');
  git(root, 'worktree', 'add', '--quiet', '-b', 'lost', lost);
  fs.rmSync(lost, { recursive: true, force: true });
  return { folder, root, side, lost };
}

/** `git worktree list --porcelain` as records keyed by path. */
function porcelain(root) {
  const records = {};
  for (const block of git(root, 'worktree', 'list', '--porcelain').split('\n\n')) {
    const lines = block.split('\n').filter(Boolean);
    if (lines.length === 0) continue;
    const record = {};
    for (const line of lines) {
      const at = line.indexOf(' ');
      record[at < 0 ? line : line.slice(0, at)] = at < 0 ? true : line.slice(at + 1);
    }
    records[record.worktree] = record;
  }
  return records;
}

const confirmText = async (driver) =>
  (await inPage(driver, `return document.querySelector('[data-testid="dialog-confirm"]')?.textContent.trim() ?? null;`)).value;
const chord = (driver, ...keys) => driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();
const rowOf = (driver, worktree) => driver.findElement(By.css(`[data-testid="worktree-row"][data-path="${worktree}"]`));

async function shownRows(driver) {
  const result = await inPage(driver, `
    return [...document.querySelectorAll('[data-testid="worktree-row"]')].map((row) => ({
      path: row.dataset.path,
      branch: row.querySelector('[data-testid="worktree-branch"]').textContent.trim(),
      state: row.querySelector('[data-testid="worktree-state"]').textContent.trim(),
      lockReason: row.querySelector('[data-testid="worktree-state"]').getAttribute('data-tooltip'),
      ahead: row.querySelector('[data-testid="worktree-counts"]').dataset.ahead ?? null,
      behind: row.querySelector('[data-testid="worktree-counts"]').dataset.behind ?? null,
    }));`);
  return result.value;
}

/** Waits until the table lists exactly the worktrees git lists. */
async function tableMatchesGit(driver, root, what) {
  await eventually(
    async () => ({ shown: (await shownRows(driver)).map((row) => row.path).sort(), git: Object.keys(porcelain(root)).sort() }),
    ({ shown, git: fromGit }) => JSON.stringify(shown) === JSON.stringify(fromGit),
    what,
  );
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const file = path.join(shotsFolder(), name);
  fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

async function runPaletteCommand(driver, words) {
  await chord(driver, 'k');
  await eventually(() => exists(driver, 'palette'), Boolean, 'the palette');
  await driver.findElement(byTestId('palette-input')).sendKeys(words, Key.ENTER);
  await eventually(() => exists(driver, 'palette'), (shown) => !shown, 'the palette to close');
}

async function rowMenu(driver, worktree, item) {
  // A redrawn row can drop the click or close its menu: open it again until the item takes the click.
  await eventually(
    async () => {
      const opened = await driver.actions().contextClick(await rowOf(driver, worktree)).perform().then(() => true, () => false);
      const shown = opened && (await eventually(() => exists(driver, item), Boolean, item, 1500).then(() => true, () => false));
      const clicked = shown && (await driver.findElement(byTestId(item)).click().then(() => true, () => false));
      if (!clicked) await new Promise((resolve) => setTimeout(resolve, 700));
      return clicked;
    },
    Boolean,
    `${item} in the row menu`,
  );
}

describe('the worktrees screen', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({});
    driver = await openSession();
    await openByDrop(driver, fixture.root);
    await runPaletteCommand(driver, 'show worktrees');
    await eventually(() => exists(driver, 'worktrees-screen'), Boolean, 'the worktrees screen');
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('the table lists the worktrees git lists, with their branches, states and counts', async () => {
    await tableMatchesGit(driver, fixture.root, 'the first table');
    const count = (range) => git(fixture.root, 'rev-list', '--count', range).trim();
    await eventually(() => shownRows(driver), (rows) => rows.find((row) => row.path === fixture.side)?.ahead != null, 'the counts');
    const rows = Object.fromEntries((await shownRows(driver)).map((row) => [row.path, row]));
    assert.deepEqual(rows[fixture.root], { path: fixture.root, branch: 'main', state: 'main worktree', lockReason: null, ahead: count('origin/main..main'), behind: count('main..origin/main') });
    assert.deepEqual([rows[fixture.side].branch, rows[fixture.side].ahead, rows[fixture.side].behind], ['side', count('main..side'), count('side..main')]);
    assert.equal(rows[fixture.lost].state, 'Folder missing');
    assert.equal(porcelain(fixture.root)[fixture.lost].prunable !== undefined, true);
    assert.equal(await driver.findElement(byTestId('worktrees-count')).getText(), '2 linked worktrees');
    await shot(driver, 'worktrees-table.png');
  });

  test('a worktree for a new branch is added at the default path', async () => {
    await driver.findElement(byTestId('worktrees-add')).click();
    await eventually(() => exists(driver, 'add-worktree'), Boolean, 'the add dialog');
    const name = driver.findElement(By.css('[data-testid="add-worktree-name"] input, input[data-testid="add-worktree-name"]'));
    await name.sendKeys('feature/login');
    const expected = path.join(path.dirname(fixture.root), 'app.worktrees', 'feature-login');
    await eventually(
      () => driver.findElement(By.css('[data-testid="add-worktree-path"] input, input[data-testid="add-worktree-path"]')).getAttribute('value'),
      (value) => value === expected,
      'the default path',
    );
    await shot(driver, 'worktrees-add.png');
    await eventually(() => driver.findElement(byTestId('dialog-confirm')).isEnabled(), Boolean, 'the confirm button enabled');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => exists(driver, 'add-worktree'), (shown) => !shown, 'the dialog closed');
    await tableMatchesGit(driver, fixture.root, 'the added worktree listed');
    assert.equal(porcelain(fixture.root)[expected].branch, 'refs/heads/feature/login');
    await eventually(
      () => inPage(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.map((m) => m.path);').then((r) => r.value),
      (paths) => paths.includes(expected),
      'the new worktree a member of the project',
    );
    fixture.added = expected;
  });

  test('locking with a reason and unlocking reach git', async () => {
    await rowMenu(driver, fixture.added, 'worktree-menu-lock');
    const reason = await driver.findElement(By.css('[data-testid="worktree-lock-reason"] input, input[data-testid="worktree-lock-reason"]'));
    await reason.sendKeys('on a usb disk');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => porcelain(fixture.root)[fixture.added].locked, (locked) => locked === 'on a usb disk', 'git sees the lock');
    await eventually(
      () => shownRows(driver).then((rows) => rows.find((row) => row.path === fixture.added)),
      (row) => row?.state === 'Locked' && row.lockReason === 'on a usb disk',
      'the row locked',
    );
    await shot(driver, 'worktrees-locked.png');

    await rowMenu(driver, fixture.added, 'worktree-menu-unlock');
    await eventually(() => porcelain(fixture.root)[fixture.added].locked, (locked) => locked === undefined, 'git sees the unlock');
    await eventually(
      () => shownRows(driver).then((rows) => rows.find((row) => row.path === fixture.added)),
      (row) => row?.state === '',
      'the row unlocked',
    );
  });

  test('removing a worktree with its branch deletes both', async () => {
    await (await rowOf(driver, fixture.added)).findElement(byTestId('worktree-remove')).click();
    await eventually(() => exists(driver, 'worktree-delete-branch'), Boolean, 'the remove prompt');
    const title = (await inPage(driver, `return document.querySelector('[data-testid="dialog-content"] h2').textContent.trim();`)).value;
    assert.equal(title, 'Remove worktree feature-login?');
    assert.equal(await confirmText(driver), 'Remove worktree and branch');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => porcelain(fixture.root)[fixture.added], (record) => record === undefined, 'git no longer lists it');
    await tableMatchesGit(driver, fixture.root, 'the removed worktree gone from the table');
    // The trash that asked has gone with its row: the focus stays in the table, not on the page body.
    await eventually(
      () => inPage(driver, `return document.activeElement?.closest('[data-testid="worktree-row"]') ? 'row' : (document.activeElement?.tagName ?? null);`).then((r) => r.value),
      (focused) => focused === 'row',
      'a worktree row focused',
    );
    assert.equal(fs.existsSync(fixture.added), false);
    await eventually(() => git(fixture.root, 'branch', '--list', 'feature/login'), (listed) => listed === '', 'the branch deleted');
    await eventually(
      () => inPage(driver, `return [...document.querySelectorAll('[data-testid="toast-message"]')].map((m) => m.textContent.trim());`).then((r) => r.value),
      (messages) => messages.includes('Removed worktree feature-login and branch feature/login'),
      'the removal toast',
    );
    // Adding it made it a member of the project; removing it takes it out again rather than leaving it missing.
    const members = await eventually(
      () => inPage(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.map((m) => ({ path: m.path, missing: m.missing }));').then((r) => r.value),
      (list) => !list.some((member) => member.path === fixture.added),
      'the removed worktree out of the project',
    );
    assert.deepEqual(members, [{ path: fixture.root, missing: false }]);
    assert.equal(await exists(driver, 'sidebar-button-repos'), false, 'no repositories panel for a project of one');
  });

  test('pruning removes the entry whose folder is gone', async () => {
    await driver.findElement(byTestId('worktrees-prune')).click();
    await eventually(() => exists(driver, 'dialog-content'), Boolean, 'the prune prompt');
    const body = (await inPage(driver, `return document.querySelector('[data-testid="dialog-content"] .dialog__body').textContent.trim();`)).value;
    assert.equal(body, `This removes the entry whose folder is missing: ${fixture.lost}. The branch stays.`);
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => porcelain(fixture.root)[fixture.lost], (record) => record === undefined, 'git no longer lists it');
    await tableMatchesGit(driver, fixture.root, 'the pruned entry gone from the table');
    assert.equal(git(fixture.root, 'branch', '--list', 'lost').trim(), 'lost');
    assert.equal(await driver.findElement(byTestId('worktrees-prune')).isEnabled(), false);
  });

  test("with the linked worktree open, the main row still counts main's own branch", async () => {
    await driver.actions().doubleClick(await rowOf(driver, fixture.side)).perform();
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (shown) => shown === fixture.side,
      'the linked worktree open',
    );
    await runPaletteCommand(driver, 'show worktrees');
    const count = (range) => git(fixture.root, 'rev-list', '--count', range).trim();
    await eventually(
      () => shownRows(driver).then((rows) => rows.find((row) => row.path === fixture.root)),
      (row) => row?.ahead === count('origin/main..main') && row.behind === count('main..origin/main'),
      "the main row with main's counts",
    );
    await shot(driver, 'worktrees-from-linked.png');
  });
});
