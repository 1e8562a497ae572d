// The project view over a folder of twelve repositories cloned from one bare
// remote: the overview against what git reports, changes made outside the
// program, bulk fetch, branch creation and switch checked with git, Escape
// stopping a run, and the top bar's sync buttons and keys in and out of it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, exists, identify, shotsFolder, sleep, waitFor } from './support.js';

const COUNT = 12;
const WAIT_MS = 20_000;

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
}

function commit(repo, file, text, message) {
  fs.writeFileSync(path.join(repo, file), text);
  git(repo, 'add', file);
  git(repo, 'commit', '--quiet', '-m', message);
}

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-project-')));
  const remote = path.join(base, 'remote.git');
  git(base, 'init', '--quiet', '--bare', '--initial-branch=main', remote);
  const seed = path.join(base, 'seed');
  git(base, 'clone', '--quiet', remote, seed);
  commit(seed, 'README.md', 'first\n', 'first');
  git(seed, 'push', '--quiet', 'origin', 'main');
  const folder = path.join(base, 'work');
  fs.mkdirSync(folder);
  const repos = [];
  for (let at = 1; at <= COUNT; at += 1) {
    const name = `repo-${String(at).padStart(2, '0')}`;
    const repo = path.join(folder, name);
    git(folder, 'clone', '--quiet', remote, repo);
    identify(repo);
    repos.push({ name, path: repo });
  }
  return { base, remote, seed, folder, repos };
}

/** What git says of a repository: the branch and the counts against its upstream. */
function gitRow(repo) {
  const branch = git(repo, 'rev-parse', '--abbrev-ref', 'HEAD');
  const [ahead, behind] = git(repo, 'rev-list', '--left-right', '--count', 'HEAD...@{upstream}').split(/\s+/).map(Number);
  return { branch, ahead, behind };
}

/** The overview's rows as shown. */
async function shownRows(driver) {
  const result = await inPage(driver, `
    return [...document.querySelectorAll('[data-testid="member-row"]')].map((row) => ({
      name: row.querySelector('[data-testid="member-name"]')?.textContent.trim() ?? '',
      branch: row.querySelector('[data-testid="member-branch-name"]')?.textContent.trim() ?? '',
      dirty: row.querySelector('[data-testid="dirty-dot"]') !== null,
      ahead: Number(row.querySelector('[data-testid="ahead-count"]')?.textContent.trim() ?? NaN),
      behind: Number(row.querySelector('[data-testid="behind-count"]')?.textContent.trim() ?? NaN),
      status: row.querySelector('[data-testid="member-status-text"]')?.textContent.trim() ?? '',
    }));`);
  assert.equal(result.ok, true, JSON.stringify(result));
  return result.value;
}

const rowNamed = (rows, name) => rows.find((row) => row.name === name);

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

async function click(driver, testId) {
  await (await driver.findElement(byTestId(testId))).click();
}

async function toolbarText(driver, testId) {
  const found = await driver.findElements(byTestId(testId));
  return found.length > 0 ? (await found[0].getText()).trim() : null;
}

/** Where the focus is: the test id of the focused element inside the overview table, else "body" or its tag. */
async function focusedPart(driver) {
  const result = await inPage(driver, `
    const focused = document.activeElement;
    if (focused?.closest('[data-testid="overview-table"]')) return focused.dataset.testid ?? focused.tagName;
    return focused === document.body ? 'body' : (focused?.dataset.testid ?? focused?.tagName ?? null);`);
  return result.value;
}

/** Starts counting, in the page, how many rows show the running text at once. */
async function countRunning(driver, text) {
  await inPage(driver, `
    window.__mostRunning = 0;
    const count = () => [...document.querySelectorAll('[data-testid="member-status-text"]')]
      .filter((element) => element.textContent.trim() === args.text).length;
    window.__runningObserver?.disconnect();
    window.__runningObserver = new MutationObserver(() => { window.__mostRunning = Math.max(window.__mostRunning, count()); });
    window.__runningObserver.observe(document.body, { subtree: true, childList: true, characterData: true });`, { text });
}

describe('the project view', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openSession();
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder: fixture.folder });
    await eventually(
      () => inPage(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.length;').then((r) => r.value),
      (count) => count === COUNT,
      'the folder scanned into twelve members',
      WAIT_MS,
    );
    await driver.actions().keyDown(Key.CONTROL).sendKeys('4').keyUp(Key.CONTROL).perform();
    await eventually(() => driver.findElements(byTestId('project-view')).then((found) => found.length), (n) => n === 1, 'the project view');
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('lists the repositories by folder with the branch and counts git reports', async () => {
    const rows = await eventually(
      () => shownRows(driver),
      (list) => list.length === COUNT && list.every((row) => row.branch === 'main' && Number.isFinite(row.ahead)),
      'twelve rows read',
      WAIT_MS,
    );
    assert.deepEqual(rows.map((row) => row.name), fixture.repos.map((repo) => repo.name));
    for (const repo of fixture.repos) {
      const fromGit = gitRow(repo.path);
      const shown = rowNamed(rows, repo.name);
      assert.deepEqual({ branch: shown.branch, ahead: shown.ahead, behind: shown.behind }, fromGit, repo.name);
      assert.equal(shown.dirty, false, `${repo.name} is clean`);
    }
    assert.match(await driver.findElement(byTestId('project-meta')).getText(), /12 repositories/);
    await shot(driver, 'project-overview.png');
  });

  test('a file written and a commit made outside the program show as a dirty mark and a count ahead', async () => {
    const [, , third, , fifth] = fixture.repos;
    fs.writeFileSync(path.join(third.path, 'notes.txt'), 'written from outside\n');
    commit(fifth.path, 'five.txt', 'five\n', 'ahead by one');
    const rows = await eventually(
      () => shownRows(driver),
      (list) => rowNamed(list, third.name)?.dirty === true && rowNamed(list, fifth.name)?.ahead === 1 && rowNamed(list, fifth.name)?.dirty === false,
      'the dirty mark and the count ahead',
      WAIT_MS,
    );
    assert.equal(git(third.path, 'status', '--porcelain'), '?? notes.txt');
    assert.deepEqual(gitRow(fifth.path), { branch: 'main', ahead: 1, behind: 0 });
    assert.equal(git(fifth.path, 'status', '--porcelain'), '');
    assert.equal(rowNamed(rows, third.name).ahead, 0);
    await shot(driver, 'project-outside-changes.png');
  });

  test('bulk fetch of all twelve runs at most four at once and reports each outcome', async () => {
    commit(fixture.seed, 'remote.txt', 'news\n', 'on the remote');
    git(fixture.seed, 'push', '--quiet', 'origin', 'main');
    const remoteHead = git(fixture.remote, 'rev-parse', 'main');

    await countRunning(driver, 'Fetching');
    await click(driver, 'bulk-fetch');
    const summary = await eventually(() => toolbarText(driver, 'bulk-summary'), (text) => text !== null, 'the fetch summary', WAIT_MS);
    assert.equal(summary, '12 fetched');
    const most = (await inPage(driver, 'window.__runningObserver.disconnect(); return window.__mostRunning;')).value;
    assert.ok(most >= 1 && most <= 4, `at most four fetches at once, saw ${most}`);

    const rows = await eventually(
      () => shownRows(driver),
      (list) => list.every((row) => row.behind === 1),
      'every row one behind after the fetch',
      WAIT_MS,
    );
    for (const repo of fixture.repos) {
      assert.equal(git(repo.path, 'rev-parse', 'origin/main'), remoteHead, repo.name);
      assert.equal(rowNamed(rows, repo.name).status, 'Fetched', repo.name);
      const fromGit = gitRow(repo.path);
      assert.deepEqual([rowNamed(rows, repo.name).ahead, rowNamed(rows, repo.name).behind], [fromGit.ahead, fromGit.behind], repo.name);
    }
    await shot(driver, 'project-fetched.png');
    await click(driver, 'bulk-done');
    await eventually(() => driver.findElements(byTestId('branch-chip')).then((chips) => chips.length), (n) => n === 1, 'the branch chips back');
  });

  test('a new branch in every repository, then a switch back that leaves the dirty one as it is', async () => {
    await click(driver, 'bulk-create');
    const name = await driver.findElement(By.css('[data-testid="bulk-dialog"] input'));
    await name.sendKeys('feature/bulk');
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="dialog-confirm"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (text) => text === 'Create in 12',
      'the confirm label',
    );
    await shot(driver, 'project-new-branch-dialog.png');
    await click(driver, 'dialog-confirm');
    assert.equal(await eventually(() => toolbarText(driver, 'bulk-summary'), (text) => text !== null, 'the create summary', WAIT_MS), '12 created');
    for (const repo of fixture.repos) assert.equal(git(repo.path, 'symbolic-ref', '--short', 'HEAD'), 'feature/bulk', repo.name);
    const created = await eventually(() => shownRows(driver), (list) => list.every((row) => row.branch === 'feature/bulk'), 'rows on the new branch', WAIT_MS);
    assert.ok(created.every((row) => row.status === 'Created feature/bulk'));
    await click(driver, 'bulk-done');

    const dirty = fixture.repos[2];
    await click(driver, 'bulk-switch');
    const field = await driver.findElement(By.css('[data-testid="bulk-dialog"] input'));
    await field.sendKeys('main');
    await eventually(
      () => inPage(driver, `return [...document.querySelectorAll('[data-testid="bulk-skipped"] li')].map((li) => li.dataset.path);`).then((r) => r.value),
      (paths) => paths.length === 1 && paths[0] === dirty.path,
      'the dirty repository skipped',
    );
    const reason = await inPage(driver, `return document.querySelector('[data-testid="bulk-skip-reason"]').textContent.trim();`);
    assert.equal(reason.value, 'uncommitted changes');
    await shot(driver, 'project-switch-dialog.png');
    await field.sendKeys(Key.ENTER);
    assert.equal(
      await eventually(() => toolbarText(driver, 'bulk-summary'), (text) => text !== null, 'the switch summary', WAIT_MS),
      '11 switched · 1 skipped',
    );
    for (const repo of fixture.repos) {
      assert.equal(git(repo.path, 'symbolic-ref', '--short', 'HEAD'), repo === dirty ? 'feature/bulk' : 'main', repo.name);
    }
    const rows = await eventually(
      () => shownRows(driver),
      (list) => list.filter((row) => row.branch === 'main').length === COUNT - 1,
      'the rows after the switch',
      WAIT_MS,
    );
    assert.equal(rowNamed(rows, dirty.name).status, 'Skipped: uncommitted changes');
    assert.equal(rowNamed(rows, fixture.repos[0].name).status, 'Switched to main');
    await shot(driver, 'project-switched.png');
    await click(driver, 'bulk-done');
  });

  test('Fetch all keeps the focus in the overview, where Escape stops the run', async () => {
    // Each fetch waits on its remote long enough to be stopped.
    for (const repo of fixture.repos) git(repo.path, 'config', 'remote.origin.uploadpack', 'sleep 60; git-upload-pack');
    try {
      await click(driver, 'bulk-fetch');
      await eventually(() => toolbarText(driver, 'bulk-running'), (text) => text !== null, 'the running line');
      await eventually(() => focusedPart(driver), (where) => where === 'member-row', 'the focus on a row of the table');
      await shot(driver, 'project-fetch-running.png');
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      assert.equal(await eventually(() => toolbarText(driver, 'bulk-summary'), (text) => text !== null, 'the stopped run', WAIT_MS), '12 stopped');
      await click(driver, 'bulk-done');
      await eventually(() => focusedPart(driver), (where) => where === 'member-row', 'the focus back on the table after Done');
    } finally {
      for (const repo of fixture.repos) git(repo.path, 'config', '--unset', 'remote.origin.uploadpack');
    }
  });

  test('the sync buttons stand left of the search outside the overview; in it they and the fetch key are gone', async () => {
    commit(fixture.seed, 'later.txt', 'later\n', 'later on the remote');
    git(fixture.seed, 'push', '--quiet', 'origin', 'main');
    const remoteHead = git(fixture.remote, 'rev-parse', 'main');
    const open = (await inPage(driver, 'return window.__TALVORU_TEST__.repo.root;')).value;
    assert.ok(fixture.repos.some((repo) => repo.path === open), `a member is open: ${open}`);
    await inPage(driver, `
      window.__started = [];
      window.__TALVORU_TEST__.operations.$onAction(({ name, args }) => { if (name === 'start') window.__started.push(args[1]); });`);
    const fetches = () => inPage(driver, "return window.__started.filter((label) => label === 'fetching').length;").then((r) => r.value);

    assert.equal(await exists(driver, 'sync-buttons'), false, 'no sync buttons in the overview');
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    await sleep(1500);
    assert.equal(await fetches(), 0, 'Shift+Ctrl+F in the overview fetches nothing');
    assert.notEqual(git(open, 'rev-parse', 'origin/main'), remoteHead);

    await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'sync-buttons');
    const boxes = (await inPage(driver, `
      const box = (id) => document.querySelector('[data-testid="' + id + '"]').getBoundingClientRect();
      return { switcher: box('project-switcher').right, syncLeft: box('sync-buttons').left, syncRight: box('sync-buttons').right, search: box('palette-trigger').left };`)).value;
    assert.ok(boxes.switcher < boxes.syncLeft && boxes.syncRight < boxes.search, `switcher, sync buttons, search: ${JSON.stringify(boxes)}`);
    await shot(driver, 'project-graph-top-bar.png');
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    await eventually(() => git(open, 'rev-parse', 'origin/main'), (head) => head === remoteHead, 'the open repository fetched', WAIT_MS);
    assert.equal(await fetches(), 1);
  });
});
