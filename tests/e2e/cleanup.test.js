// The branch clean-up as a person uses it on a clone made by git: the dialog
// lists the merged, gone and no-commit branches with the reasons git agrees
// with, ticks the safe ones, and deletes the chosen ones with their worktrees.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, commitFile, eventually, exists, fixtureRepository, git, openByDrop, shotsFolder, writeSettings } from './support.js';

// main with: merged (merged with --no-ff, checked out in a linked worktree),
// fresh (made on main, never moved), gone (pushed, deleted on the remote, its
// commit nowhere else) and applied (pushed, deleted on the remote, its change
// cherry-picked into main); kept (unmerged, tracking a live branch) is no candidate.
function makeFixture() {
  const { folder, root } = fixtureRepository('cleanup');
  const origin = path.join(folder, 'origin.git');
  git(folder, 'init', '--quiet', '--bare', '--initial-branch=main', origin);
  git(root, 'remote', 'add', 'origin', origin);
  commitFile(root, 'base.txt', 'base\n', 'base');
  git(root, 'push', '--quiet', '-u', 'origin', 'main');

  git(root, 'switch', '--quiet', '-c', 'merged');
  commitFile(root, 'merged.txt', 'merged\n', 'merged work');
  git(root, 'switch', '--quiet', 'main');
  git(root, 'merge', '--quiet', '--no-ff', '-m', 'merge merged', 'merged');

  for (const name of ['gone', 'applied', 'kept']) {
    git(root, 'switch', '--quiet', '-c', name, 'main');
    commitFile(root, `${name}.txt`, `${name}\n`, `${name} work`);
    git(root, 'push', '--quiet', '-u', 'origin', name);
  }
  git(root, 'switch', '--quiet', 'main');
  commitFile(root, 'later.txt', 'later\n', 'later work on main');
  git(root, 'cherry-pick', 'applied');
  git(root, 'push', '--quiet', 'origin', 'main', ':gone', ':applied');
  git(root, 'fetch', '--quiet', '--prune');
  git(root, 'branch', 'fresh');

  const worktree = path.join(folder, 'merged-wt');
  git(root, 'worktree', 'add', '--quiet', worktree, 'merged');
  return { folder, root, worktree };
}

/** The candidates by git's own answers: merged into main, or tracking an upstream that is gone. */
function gitCandidates(root) {
  const merged = git(root, 'branch', '--format=%(refname:short)', '--merged', 'main').split('\n').filter((name) => name && name !== 'main');
  const gone = git(root, 'for-each-ref', '--format=%(refname:short) %(upstream:track)', 'refs/heads/')
    .split('\n')
    .filter((line) => line.endsWith('[gone]'))
    .map((line) => line.split(' ')[0]);
  return { merged: merged.sort(), gone: gone.sort() };
}

const localBranches = (root) => git(root, 'branch', '--format=%(refname:short)').split('\n').filter(Boolean).sort();
const worktreePaths = (root) =>
  git(root, 'worktree', 'list', '--porcelain')
    .split('\n')
    .filter((line) => line.startsWith('worktree '))
    .map((line) => line.slice('worktree '.length));

const confirmText = async (driver) =>
  (await inPage(driver, `return document.querySelector('[data-testid="dialog-confirm"]')?.textContent.trim() ?? null;`)).value;
const chord = (driver, ...keys) => driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();

async function shownRows(driver) {
  const result = await inPage(driver, `
    return [...document.querySelectorAll('[data-testid="cleanup-row"]')].map((row) => ({
      name: row.dataset.cleanupRow,
      reason: row.dataset.reason,
      ticked: row.dataset.ticked === 'true',
      text: row.querySelector('[data-testid="cleanup-reason"]').textContent.trim(),
    }));`);
  return result.value;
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
  await driver.findElement(byTestId('palette-input')).sendKeys(words);
  await driver.findElement(byTestId('palette-input')).sendKeys(Key.ENTER);
  await eventually(() => exists(driver, 'palette'), (shown) => !shown, 'the palette to close');
}

describe('the branch clean-up', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({});
    driver = await openSession();
    await openByDrop(driver, fixture.root);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('the dialog lists what git calls merged or gone, with their reasons, the safe ones ticked', async () => {
    await runPaletteCommand(driver, 'clean up');
    await eventually(() => shownRows(driver), (rows) => rows.length > 0, 'the candidates');
    const rows = await shownRows(driver);
    const fromGit = gitCandidates(fixture.root);
    assert.deepEqual(fromGit, { merged: ['fresh', 'merged'], gone: ['applied', 'gone'] });

    const byReason = (...reasons) => rows.filter((row) => reasons.includes(row.reason)).map((row) => row.name).sort();
    assert.deepEqual(byReason('merged', 'no-commits'), fromGit.merged);
    assert.deepEqual(byReason('gone', 'gone-applied', 'gone-unchecked'), fromGit.gone);
    assert.deepEqual(
      rows.map(({ name, reason, ticked }) => [name, reason, ticked]),
      [
        ['applied', 'gone-applied', true],
        ['fresh', 'no-commits', false],
        ['gone', 'gone', false],
        ['merged', 'merged', true],
      ],
    );
    const text = Object.fromEntries(rows.map((row) => [row.name, row.text]));
    assert.equal(text.applied, 'Gone from origin, its changes in main');
    assert.equal(text.fresh, 'No commits of its own');
    assert.equal(text.gone, 'Gone from origin, not in main');
    assert.equal(text.merged, `Merged into main · worktree ${fixture.worktree}`);
    assert.equal(await confirmText(driver), 'Delete 2 branches and 1 worktree');
    await shot(driver, 'cleanup-dialog.png');
  });

  test('the chosen branches go with their worktree, the rest stays, and the toast keeps the way back', async () => {
    const tipOf = (name) => git(fixture.root, 'rev-parse', name).trim();
    const tips = { merged: tipOf('merged'), fresh: tipOf('fresh'), applied: tipOf('applied') };
    // Tick "fresh" too, with the keys: the list is one tab stop with roving focus.
    await inPage(driver, `document.querySelector('[data-cleanup-row="applied"] input').focus();`);
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    await eventually(
      () => inPage(driver, `return document.activeElement?.closest('[data-cleanup-row]')?.dataset.cleanupRow ?? null;`).then((r) => r.value),
      (name) => name === 'fresh',
      'focus on fresh',
    );
    await driver.actions().sendKeys(Key.SPACE).perform();
    await eventually(() => shownRows(driver), (rows) => rows.find((row) => row.name === 'fresh')?.ticked === true, 'fresh ticked');
    assert.equal(await confirmText(driver), 'Delete 3 branches and 1 worktree');

    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => localBranches(fixture.root), (names) => !names.includes('merged') && !names.includes('fresh') && !names.includes('applied'), 'the branches deleted');
    assert.deepEqual(localBranches(fixture.root), ['gone', 'kept', 'main']);
    assert.deepEqual(worktreePaths(fixture.root), [fixture.root]);
    assert.equal(fs.existsSync(fixture.worktree), false);

    await eventually(
      () => inPage(driver, `return [...document.querySelectorAll('[data-testid="toast-message"]')].map((m) => m.textContent.trim());`).then((r) => r.value),
      (messages) => messages.includes('Deleted 3 branches and 1 worktree'),
      'the success toast',
    );
    await driver.findElement(byTestId('toast-action')).click();
    const output = (await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="toast-output"]')?.textContent ?? '';`).then((r) => r.value),
      (text) => text !== '',
      'the restore commands',
    )).trim();
    assert.deepEqual(output.split('\n').sort(), [
      `git branch applied ${tips.applied}`,
      `git branch fresh ${tips.fresh}`,
      `git branch merged ${tips.merged}`,
    ]);
    await shot(driver, 'cleanup-deleted.png');

    // Opening again lists what is left: the gone branch, unticked.
    await runPaletteCommand(driver, 'clean up');
    await eventually(() => shownRows(driver), (rows) => rows.length === 1, 'the second listing');
    assert.deepEqual((await shownRows(driver)).map(({ name, ticked }) => [name, ticked]), [['gone', false]]);
    assert.equal(await confirmText(driver), 'Delete branches');
    await driver.findElement(byTestId('dialog-cancel')).click();
    await eventually(() => exists(driver, 'cleanup-dialog'), (shown) => !shown, 'the dialog closed');
  });
});
