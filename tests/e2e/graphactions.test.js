// What the graph does with a commit, in the real window: the commit menu and
// the hover card, the diff base and range end read by the review (checked
// against git diff), the detail panel's file menu, and the terminal offered
// when the walk meets a damaged object. The terminal and editor are a stand-in
// that records its arguments.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, exists, gone, openContextMenu, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
}
const lines = (text) => (text === '' ? [] : text.split('\n'));

function makeRepository(root, commits, older = 0) {
  fs.mkdirSync(root, { recursive: true });
  git(root, 'init', '--quiet', '--initial-branch=main');
  git(root, 'config', 'user.name', 'Ana Ruiz');
  git(root, 'config', 'user.email', 'ana@example.com');
  for (let at = 1; at <= older; at += 1) git(root, 'commit', '--quiet', '--allow-empty', '-m', `Older ${at}`);
  for (const [message, files] of commits) {
    for (const [file, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      fs.writeFileSync(path.join(root, file), text);
    }
    git(root, 'add', '-A');
    git(root, 'commit', '--quiet', '-m', message);
  }
}

/**
 * Sixty empty commits (more than the window shows), then six touching files of
 * their own; and a repository whose first commit object is gone.
 */
function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-graphactions-')));
  const repo = path.join(base, 'shop');
  makeRepository(repo, [
    ['Start', { 'README.md': 'shop\n' }],
    ['Cart', { 'src/cart.js': 'cart\n', 'docs/cart.md': 'cart\n' }],
    ['Checkout', { 'src/checkout.js': 'form\n' }],
    ['Payments', { 'src/pay.js': 'pay\n', 'docs/pay.md': 'pay\n' }],
    ['Totals', { 'src/cart.js': 'cart with totals\n' }],
    ['Release', { 'docs/release.md': 'notes\n' }],
  ], 60);
  const damaged = path.join(base, 'damaged');
  makeRepository(damaged, [
    ['first', { 'a.txt': '1\n' }],
    ['second', { 'a.txt': '2\n' }],
  ]);
  // An initial commit three weeks before the rest, as in most repositories.
  const dated = path.join(base, 'dated');
  fs.mkdirSync(dated);
  git(dated, 'init', '--quiet', '--initial-branch=main');
  const now = Math.floor(Date.now() / 1000);
  for (const [message, age] of [['Initial commit', 21 * 86_400], ['Add the parser', 7200], ['Parser tests', 3600], ['Release notes', 60]]) {
    const date = `${now - age} +0000`;
    execFileSync('git', ['commit', '--quiet', '--allow-empty', '-m', message], {
      cwd: dated,
      env: { ...process.env, GIT_AUTHOR_NAME: 'Ana Ruiz', GIT_AUTHOR_EMAIL: 'ana@example.com', GIT_COMMITTER_NAME: 'Ana Ruiz', GIT_COMMITTER_EMAIL: 'ana@example.com', GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date },
    });
  }
  const first = git(damaged, 'rev-list', '--max-parents=0', 'HEAD');
  fs.rmSync(path.join(damaged, '.git', 'objects', first.slice(0, 2), first.slice(2)));
  const marker = path.join(base, 'opened.txt');
  const recorder = path.join(base, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { base, repo, damaged, dated, marker, recorder };
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const value = async (driver, body, args) => {
  const result = await inPage(driver, body, args);
  if (!result.ok) throw new Error(`in page: ${result.error}`);
  return result.value;
};

const rowOf = (hash) => `[data-testid="commit-rows"] [data-hash="${hash}"]`;
const hoverCardShown = (driver) => exists(driver, 'hover-card');

/** The items and separators of the open menu, in order: "—" for a separator, else the label and its key hint. */
const menuItems = (driver, testId) =>
  value(driver, `
    return [...document.querySelector('[data-testid="' + args.testId + '"]').querySelectorAll('[role="menuitem"], [role="separator"]')].map((item) =>
      item.getAttribute('role') === 'separator' ? '—' : [item.querySelector('.menu-item__label').textContent.trim(), item.querySelector('.kbd')?.textContent.trim()].filter(Boolean).join(' | '));`,
    { testId });

/** The files the review screen lists, sorted. */
const reviewFiles = (driver) =>
  value(driver, `return [...document.querySelectorAll('[data-testid="review-screen"] [data-review-file]')].map((row) => row.dataset.path).sort();`);

const recorded = (fixture) => (fs.existsSync(fixture.marker) ? lines(fs.readFileSync(fixture.marker, 'utf8').trim()) : []);

async function openRepository(driver, repo) {
  await value(driver, 'await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
  await eventually(() => value(driver, `return document.querySelectorAll('[data-testid="commit-rows"] [data-hash]').length;`), (n) => n > 0, `the graph of ${repo}`, 30_000);
}

async function commitMenu(driver, hash, item) {
  await openContextMenu(driver, rowOf(hash), 'commit-menu', `the row of ${hash}`);
  if (item) await driver.findElement(byTestId(item)).click();
}

describe('the graph with a commit', () => {
  let driver;
  let fixture;
  let hashes;

  before(async () => {
    fixture = makeFixture();
    writeSettings({
      theme: 'dark',
      editorCommand: `${fixture.recorder} editor {path}`,
      editorLineCommand: `${fixture.recorder} editor-at {path} {line}`,
      terminalCommand: `${fixture.recorder} terminal {path}`,
    });
    hashes = lines(git(fixture.repo, 'rev-list', 'HEAD'));
    driver = await openSession();
    await openRepository(driver, fixture.repo);
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('the commit menu lists every action, and opens the repository in the terminal and the editor', async () => {
    await commitMenu(driver, hashes[2]);
    assert.deepEqual(await menuItems(driver, 'commit-menu'), [
      'Copy hash | Ctrl C',
      'Copy message',
      '—',
      'Diff from here',
      'Compare with…',
      'Select as range end',
      '—',
      'Create branch here…',
      'Tag…',
      'Cherry-pick',
      'Revert',
      'Reset main to here…',
      '—',
      'Open in terminal',
      'Open in editor',
    ]);
    await shot(driver, 'graph-commit-menu.png');
    for (const [item, expected] of [
      ['commit-menu-terminal', `terminal ${fixture.repo}`],
      ['commit-menu-editor', `editor ${fixture.repo}`],
    ]) {
      if (!(await exists(driver, 'commit-menu'))) await commitMenu(driver, hashes[2]);
      await driver.findElement(byTestId(item)).click();
      await eventually(() => recorded(fixture), (list) => list.at(-1) === expected, `${item} ran`);
      await gone(driver, 'commit-menu');
    }
    // "Undo commit" only on HEAD's commit.
    await commitMenu(driver, hashes[0]);
    assert.ok((await menuItems(driver, 'commit-menu')).includes('Undo commit'));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'commit-menu');
  });

  test('Diff from here and the range end make the review read the range git diffs', async () => {
    const base = hashes[4];
    const end = hashes[2];
    const baseChip = `Diff from ${base.slice(0, 7)}`;
    const endChip = `Range end ${end.slice(0, 7)}`;
    const steps = [
      ['a diff base', () => commitMenu(driver, base, 'commit-menu-diff-from'), ['diff', '--name-only', `${base}..HEAD`], [baseChip]],
      ['a range end', () => commitMenu(driver, end, 'commit-menu-range-end'), ['diff', '--name-only', `${base}..${end}`], [baseChip, endChip]],
      // The range end clicked last is the selected commit: without the base the review reads it alone.
      ['the base cleared', () => driver.findElement(By.css('[data-testid="graph-diff-base"] button')).click(), ['show', '--format=', '--name-only', end], [endChip]],
    ];
    for (const [step, act, gitArgs, chips] of steps) {
      await act();
      const shownChips = await value(driver, `return [...document.querySelectorAll('[data-testid="graph-diff-base"], [data-testid="graph-range-end"]')].map((chip) => chip.textContent.trim());`);
      assert.deepEqual(shownChips, chips, `${step}: the filter bar's chips`);
      if (step === 'a range end') await shot(driver, 'graph-range-chips.png');
      const expected = lines(git(fixture.repo, ...gitArgs)).sort();
      await driver.findElement(byTestId('view-button-review')).click();
      const shown = await eventually(() => reviewFiles(driver), (list) => JSON.stringify(list) === JSON.stringify(expected), `${step}: the review's files`, 15_000).catch(
        async (error) => {
          await shot(driver, 'graph-range-review-failed.png');
          throw error;
        },
      );
      assert.deepEqual(shown, expected, step);
      if (step === 'a range end') await shot(driver, 'graph-range-review.png');
      await driver.findElement(byTestId('view-button-graph')).click();
      await waitFor(driver, 'commit-rows');
    }
    assert.equal(await exists(driver, 'graph-diff-base'), false);
    assert.equal(await exists(driver, 'graph-range-end'), true);
    await driver.findElement(By.css('[data-testid="graph-range-end"] button')).click();
  });

  test('the hover card offers Diff from here and Compare with…, and any selection change hides it', async () => {
    // The pointer moves through the driver's actions only: an element click moves it behind their back.
    const row = (hash) => driver.findElement(By.css(`${rowOf(hash)} [role="option"]`));
    const clickRow = async (hash) => driver.actions().move({ origin: await row(hash) }).click().perform();
    const rest = async (hash) => {
      await driver.actions().move({ origin: await row(hash) }).perform();
      await eventually(() => hoverCardShown(driver), Boolean, `the hover card of ${hash}`);
    };
    await clickRow(hashes[1]);
    await rest(hashes[3]);
    const buttons = await value(driver, `return [...document.querySelectorAll('[data-testid="hover-card"] .hover-card__actions button')].map((b) => b.textContent.trim());`);
    assert.deepEqual(buttons, ['Diff from here', 'Compare with…']);
    await shot(driver, 'graph-hover-card.png');
    await driver.actions().move({ origin: await driver.findElement(byTestId('hover-card-compare-with')) }).click().perform();
    await eventually(() => hoverCardShown(driver), (shown) => !shown, 'the card hidden by its action');
    await waitFor(driver, 'picker');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'picker');

    // The keyboard moves the selection under the resting pointer: the card goes and does not come back.
    for (const key of ['j', 'k', Key.ARROW_DOWN]) {
      await clickRow(hashes[1]);
      await rest(hashes[3]);
      await driver.actions().sendKeys(key).perform();
      await eventually(() => hoverCardShown(driver), (shown) => !shown, `the card hidden after ${key}`);
      await sleep(1200);
      assert.equal(await hoverCardShown(driver), false, `no card back after ${key}`);
    }

    // Keys that scroll the list move the rows under the resting pointer: that is no entering of a row.
    const edge = await value(driver, `
      const list = document.querySelector('[data-testid="commit-rows"]').getBoundingClientRect();
      const rows = [...document.querySelectorAll('[data-testid="commit-rows"] [data-hash]')].filter((row) => row.getBoundingClientRect().bottom <= list.bottom);
      return rows.sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index)).at(-1).dataset.index;`);
    const hashAt = (index) => hashes[Number(index)];
    await clickRow(hashAt(edge));
    await rest(hashAt(Number(edge) - 3));
    for (let press = 0; press < 5; press += 1) await driver.actions().sendKeys('j').perform();
    await eventually(() => hoverCardShown(driver), (shown) => !shown, 'the card hidden by the scrolling keys');
    await sleep(1200);
    assert.equal(await hoverCardShown(driver), false, 'no card over the rows that came under the pointer');
    assert.ok((await value(driver, `return document.querySelector('[data-testid="commit-rows"]').scrollTop;`)) > 0, 'the list scrolled');
    await value(driver, `document.querySelector('[data-testid="commit-rows"]').scrollTop = 0;`);
    await eventually(() => exists(driver, 'commit-rows'), Boolean, 'the top of the list');
  });

  test("the detail panel's file menu opens the review, the editor and the file's history, and gives the focus back", async () => {
    const hash = hashes[4];
    await driver.findElement(By.css(`${rowOf(hash)} [role="option"]`)).click();
    const file = 'src/cart.js';
    const fileRow = `[data-testid="detail-files"] [data-path="${file}"]`;
    await eventually(() => exists(driver, 'detail-files'), Boolean, 'the files of the commit');
    await openContextMenu(driver, fileRow, 'review-file-menu', file);
    assert.deepEqual(await menuItems(driver, 'review-file-menu'), ['Open in review', '—', 'Copy path', 'Open in editor', 'File history']);
    await driver.findElement(By.xpath(`//*[@data-testid="review-file-menu"]//*[@role="menuitem"][.//text()[normalize-space()="Open in editor"]]`)).click();
    await eventually(() => recorded(fixture), (list) => list.at(-1) === `editor ${path.join(fixture.repo, file)}`, 'the editor at the file');
    assert.equal(await value(driver, `return document.activeElement?.dataset.path ?? null;`), file, 'the focus is back on the row');

    // The menu key opens it on the focused row; File history filters the graph by the path.
    await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
    await waitFor(driver, 'review-file-menu');
    await driver.findElement(byTestId('review-menu-history')).click();
    const touching = lines(git(fixture.repo, 'log', '--all', '--format=%H', '--', file)).sort();
    await eventually(
      () => value(driver, `return [...document.querySelectorAll('[data-testid="commit-rows"] [data-hash]')].map((row) => row.dataset.hash).sort();`),
      (list) => JSON.stringify(list) === JSON.stringify(touching),
      "the file's history",
    );
    await driver.findElement(byTestId('graph-clear-filters')).click();

    // Open in review opens the review at that file.
    await openContextMenu(driver, fileRow, 'review-file-menu', file);
    await driver.findElement(By.xpath(`//*[@data-testid="review-file-menu"]//*[@role="menuitem"][.//text()[normalize-space()="Open in review"]]`)).click();
    await eventually(() => exists(driver, 'review-screen'), Boolean, 'the review');
    await eventually(() => value(driver, `return document.querySelector('[data-testid="review-diff"]')?.dataset.path ?? null;`), (shown) => shown === file, 'the review at the file');
    await driver.findElement(byTestId('view-button-graph')).click();
    await waitFor(driver, 'commit-rows');
  });

  test('Show all after go to HEAD outside the filters selects HEAD among all the rows', async () => {
    await openRepository(driver, fixture.dated);
    const all = lines(git(fixture.dated, 'rev-list', 'HEAD'));
    const initial = all.at(-1);
    const shown = () => value(driver, `return [...document.querySelectorAll('[data-testid="commit-rows"] [data-hash]')].map((row) => row.dataset.hash);`);
    const toasts = () => value(driver, `return [...document.querySelectorAll('[data-testid="toast-message"]')].map((toast) => toast.textContent.trim());`);
    const selected = () => value(driver, 'return window.__TALVORU_TEST__.graph.selectedCommit?.hash ?? null;');
    await (await driver.findElement(byTestId('graph-search'))).sendKeys('Initial');
    await eventually(shown, (list) => JSON.stringify(list) === JSON.stringify([initial]), 'the initial commit alone');
    await eventually(selected, (hash) => hash === initial, 'the initial commit selected');
    await driver.findElement(byTestId('graph-go-to-head')).click();
    await eventually(toasts, (list) => list.includes('HEAD does not match the filters.'), 'the toast of HEAD outside the filters');
    await driver.findElement(byTestId('toast-action')).click();
    await eventually(shown, (list) => list.length === all.length, 'every row again');
    await eventually(selected, (hash) => hash === all[0], 'HEAD selected');
    // The flow ran on the new rows: no second toast, and the selection stays on HEAD.
    await sleep(1000);
    await shot(driver, 'graph-show-all.png');
    assert.deepEqual(await toasts(), []);
    assert.equal(await selected(), all[0]);
    assert.equal(await value(driver, `return document.querySelector('[data-testid="graph-search"]').value;`), '');
  });

  test('a walk stopped by a missing object offers the terminal', async () => {
    await openRepository(driver, fixture.damaged).catch(() => undefined);
    await waitFor(driver, 'graph-walk-error', 'the walk error', 30_000);
    const banner = await value(driver, `return document.querySelector('[data-testid="graph-walk-error"]').textContent;`);
    assert.match(banner, /An object is missing or corrupt/);
    await driver.findElement(By.css('[data-testid="graph-walk-error"] .error-banner__action')).click();
    await eventually(() => recorded(fixture), (list) => list.at(-1) === `terminal ${fixture.damaged}`, 'the terminal at the repository');
  });
});
