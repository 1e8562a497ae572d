// The frame around a repository with staged, unstaged and untracked changes,
// a linked worktree and a slow pre-commit hook: the status bar's lines and
// hints, the top bar's count of changed files, where the focus goes when a
// view appears, and the frame's keys held while a dialog asks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, commitFile, eventually, exists, fixtureRepository, git, gone, identify, openByDrop, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

function makeFixture() {
  const { folder, root } = fixtureRepository('statusbar');
  commitFile(root, 'staged.txt', 'one\n', 'first');
  commitFile(root, 'unstaged.txt', 'one\n', 'second');
  git(root, 'worktree', 'add', '--quiet', path.join(folder, 'side'), '-b', 'side');
  fs.writeFileSync(path.join(root, 'staged.txt'), 'one\ntwo\n');
  git(root, 'add', 'staged.txt');
  fs.writeFileSync(path.join(root, 'unstaged.txt'), 'one\ntwo\n');
  fs.writeFileSync(path.join(root, 'new.txt'), 'untracked\n');
  fs.writeFileSync(path.join(root, '.git/hooks/pre-commit'), '#!/bin/sh\nsleep 3\n', { mode: 0o755 });
  // A second repository beside it, for the project of several repositories.
  const other = path.join(folder, 'other');
  fs.mkdirSync(other);
  git(other, 'init', '--quiet', '--initial-branch=main');
  identify(other);
  commitFile(other, 'readme.txt', 'other\n', 'first');
  fs.writeFileSync(path.join(other, 'loose.txt'), 'untracked\n');
  return { folder, root };
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const read = (driver, body) => inPage(driver, body).then((r) => r.value);
const textOf = (driver, testId) => read(driver, `return document.querySelector('[data-testid="${testId}"]')?.textContent.replace(/\\s+/g, ' ').trim() ?? null;`);
/** The test id of the focused element or of its nearest ancestor that has one. */
const focusedIn = (driver) => read(driver, `return document.activeElement?.closest('[data-testid]')?.dataset.testid ?? null;`);
const focusInside = (driver, testId) => read(driver, `return document.activeElement?.closest('[data-testid="${testId}"]') != null;`);
/** The key hints, one text a hint. */
const hintsShown = (driver) => read(driver, `return [...document.querySelectorAll('[data-testid="status-hints"] > *')].map((e) => e.textContent.replace(/\\s+/g, ' ').trim()).join(' · ');`);
const selectedIndex = (driver) => read(driver, 'return window.__TALVORU_TEST__.graph.selectedIndex;');
const chord = (driver, ...keys) => driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();

describe('the frame around a repository with changes', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings(null);
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('an opened repository has the focus in its graph rows, so j moves at once', async () => {
    await openByDrop(driver, fixture.root);
    await eventually(() => selectedIndex(driver), (index) => index === 0, 'the first commit selected');
    await eventually(() => focusInside(driver, 'commit-rows'), Boolean, 'the focus in the commit rows');
    await driver.actions().sendKeys('j').perform();
    await eventually(() => selectedIndex(driver), (index) => index === 1, 'j selected the next commit');
    assert.equal(await hintsShown(driver), 'j/k commits · ↵ review · Ctrl K commands');
  });

  test('the top bar counts the changed files and the changes view reads its lists in the status bar', async () => {
    const changes = await driver.findElement(byTestId('view-button-changes'));
    await eventually(() => changes.getAttribute('aria-label'), (label) => label === 'Changes, 3 files changed', 'the count in the top bar');
    assert.equal(await textOf(driver, 'icon-button-count'), '3');
    await shot(driver, 'statusbar-top-bar-count.png');

    await chord(driver, '3');
    await waitFor(driver, 'changes-screen');
    await eventually(() => textOf(driver, 'status-changes'), (line) => line === '2 unstaged, 1 staged', 'the changes line');
    assert.equal(await hintsShown(driver), 'j/k files · s stage · Ctrl ↵ commit');
    await eventually(() => focusInside(driver, 'change-lists'), Boolean, 'the focus in the changes lists');
    await shot(driver, 'statusbar-changes.png');

    // Amending names the commit it replaces; the hint turns to amend.
    await driver.findElement(byTestId('commit-amend')).click();
    const head = git(fixture.root, 'rev-parse', '--short=7', 'HEAD').trim();
    await eventually(() => textOf(driver, 'status-changes'), (line) => line === `2 unstaged, 1 staged · amending ${head}`, 'the amend line');
    assert.equal(await hintsShown(driver), 'j/k files · s stage · Ctrl ↵ amend');
    await driver.findElement(byTestId('commit-amend')).click();
    await eventually(() => textOf(driver, 'status-changes'), (line) => line === '2 unstaged, 1 staged', 'amend off');

    // Each view that appears by its key takes the focus into its list.
    const views = [
      ['1', 'commit-rows', 'j/k commits · ↵ review · Ctrl K commands'],
      [',', 'settings-page', 'j/k fields · ↵ edit · Ctrl K commands'],
      ['3', 'change-lists', 'j/k files · s stage · Ctrl ↵ commit'],
    ];
    for (const [key, list, hints] of views) {
      await chord(driver, key);
      await eventually(() => focusInside(driver, list), Boolean, `the focus in ${list} after Ctrl+${key} (now on ${await focusedIn(driver)})`);
      assert.equal(await hintsShown(driver), hints);
    }
  });

  test('Ctrl+B does nothing under the discard question', async () => {
    await (await driver.findElement(By.css('[data-change-row][data-list="unstaged"][data-path="new.txt"]'))).click();
    await driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await waitFor(driver, 'discard-dialog');
    await chord(driver, 'b');
    await sleep(300);
    assert.equal(await exists(driver, 'discard-dialog'), true);
    assert.equal(await read(driver, `return document.querySelector('[data-floating-panel]') !== null;`), false, 'no sidebar panel opened');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'discard-dialog');
    assert.ok(fs.existsSync(path.join(fixture.root, 'new.txt')));
  });

  test('a slow commit reads "Committing" in the status bar, and the graph shows the new commit at once', async () => {
    const subject = await driver.findElement(byTestId('commit-subject'));
    await subject.sendKeys('commit behind a slow hook');
    await subject.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await eventually(() => textOf(driver, 'status-operation'), (label) => label === 'Committing', 'the commit in the status bar');
    await shot(driver, 'statusbar-committing.png');
    await eventually(() => git(fixture.root, 'log', '-1', '--format=%s').trim(), (line) => line === 'commit behind a slow hook', 'the commit made', 20_000);
    const hash = git(fixture.root, 'rev-parse', 'HEAD').trim();
    await eventually(() => textOf(driver, 'status-changes'), (line) => line === '2 unstaged, 0 staged', 'the lists after the commit');

    await chord(driver, '1');
    const graph = () => read(driver, 'const g = window.__TALVORU_TEST__.graph; return { first: g.commits.at(0)?.hash ?? null, selected: g.selectedCommit?.hash ?? null };');
    const shown = await eventually(graph, (now) => now.first === hash, 'the new commit on top of the graph');
    assert.equal(shown.selected, hash, 'the new commit selected');
  });

  test('the path filter and the new-remote form put the cursor in their field', async () => {
    await driver.findElement(byTestId('graph-path')).click();
    await waitFor(driver, 'path-popover');
    await eventually(() => read(driver, `return document.activeElement?.matches('[data-testid="path-popover"] input') ?? false;`), Boolean, 'the cursor in the path field');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'path-popover');

    await chord(driver, 'k');
    await waitFor(driver, 'palette');
    await driver.findElement(byTestId('palette-input')).sendKeys('Remotes…', Key.ENTER);
    await waitFor(driver, 'remotes-sheet');
    await driver.findElement(byTestId('remotes-add-toggle')).click();
    await eventually(() => focusedIn(driver), (id) => id === 'remotes-add-name', 'the cursor in the remote name');
    await driver.actions().sendKeys('backup').perform();
    assert.equal(await driver.findElement(byTestId('remotes-add-name')).getAttribute('value'), 'backup');
    await driver.findElement(byTestId('sheet-close')).click();
    await gone(driver, 'remotes-sheet');
  });

  test('each operation reads its own label in the status bar, in English and in Spanish', async () => {
    // [label, params, total, English, Spanish], each as the store that runs it starts it.
    const labels = [
      ['takingSide', {}, undefined, "Using a side's version", 'Usando la versión de un lado'],
      ['restoringConflict', {}, undefined, 'Bringing the conflict back', 'Recuperando el conflicto'],
      ['applyingStash', {}, undefined, 'Applying stash', 'Aplicando stash'],
      ['poppingStash', {}, undefined, 'Popping stash', 'Sacando stash'],
      ['droppingStash', {}, undefined, 'Dropping stash', 'Desechando stash'],
      ['unstaging', {}, undefined, 'Unstaging', 'Retirando del área de preparación'],
      ['checkingWorktrees', {}, 3, 'Checking 3 worktrees for changes', 'Buscando cambios en 3 worktrees'],
      ['addingWorktree', {}, undefined, 'Adding worktree', 'Añadiendo worktree'],
      ['deletingBranch', {}, undefined, 'Deleting branch', 'Eliminando rama'],
      ['comparing', { a: 'main', b: 'side' }, undefined, 'Comparing main and side', 'Comparando main y side'],
      ['loadingDiff', { hash: 'abc1234' }, undefined, 'Computing diff for abc1234', 'Calculando el diff de abc1234'],
      ['fetching', { remote: '' }, undefined, 'Fetching', 'Trayendo'],
      ['fetchingPrune', { remote: 'origin' }, undefined, 'Fetching and pruning origin', 'Trayendo y podando origin'],
      ['pushingTag', { tag: 'v1', remote: 'origin' }, undefined, 'Pushing v1 to origin', 'Enviando v1 a origin'],
    ];
    // The entry is the newest, so the status bar shows it whatever else runs meanwhile.
    const reads = async ([label, params, total], expected) => {
      await inPage(driver, `window.__TALVORU_TEST__.operations.start('e2e-label', args.label, args.total ?? undefined, { params: args.params });`, {
        label,
        params,
        total: total ?? null,
      });
      try {
        await eventually(() => textOf(driver, 'status-operation'), (line) => line === expected, `${label} read as "${expected}"`, 3_000);
      } finally {
        await inPage(driver, `window.__TALVORU_TEST__.operations.finish('e2e-label');`);
      }
    };
    const language = async (command) => {
      await chord(driver, 'k');
      await waitFor(driver, 'palette');
      await driver.findElement(byTestId('palette-input')).sendKeys(command, Key.ENTER);
      await gone(driver, 'palette');
    };
    for (const row of labels) await reads(row, row[3]);
    await language('Language: Spanish');
    await eventually(() => read(driver, 'return document.documentElement.lang;'), (lang) => lang === 'es', 'the page in Spanish');
    try {
      for (const row of labels) await reads(row, row[4]);
    } finally {
      await language('Idioma: inglés');
    }
    await eventually(() => read(driver, 'return document.documentElement.lang;'), (lang) => lang === 'en', 'the page in English again');
  });

  test("a project of several repositories counts every loaded repository's changed files in the top bar", async () => {
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder: fixture.folder });
    await eventually(() => read(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.length;'), (n) => n >= 2, 'the folder scanned', 30_000);
    await chord(driver, '4');
    await waitFor(driver, 'project-view');
    // repo holds two changed files after its commit, other one: the top bar shows their sum, not the open one's count.
    const changes = await driver.findElement(byTestId('view-button-changes'));
    await eventually(() => changes.getAttribute('aria-label'), (label) => label === 'Changes, 3 files changed', 'the project count in the top bar', 30_000);
    assert.equal(await hintsShown(driver), 'j/k repositories · Space select · ↵ open · Ctrl K commands');
  });
});

// git's own counts of `git status --porcelain=v2`: a conflict and a change in the
// work tree count as unstaged, a change in the index as staged.
function gitCounts(root) {
  let unstaged = 0;
  let staged = 0;
  for (const line of git(root, 'status', '--porcelain=v2').split('\n').filter(Boolean)) {
    const [kind, xy] = line.split(' ');
    if (kind === 'u' || kind === '?') unstaged += 1;
    else if (kind === '1' || kind === '2') {
      if (xy[0] !== '.') staged += 1;
      if (xy[1] !== '.') unstaged += 1;
    }
  }
  return { unstaged, staged };
}

describe('the status bar after a stash pop that stops on a conflict', () => {
  let driver;
  let fixture;

  before(async () => {
    // The stash changes notes.txt and adds added.txt; the commit after it changes notes.txt too.
    fixture = fixtureRepository('statusbar-pop');
    const { root } = fixture;
    commitFile(root, 'notes.txt', 'base\n', 'base');
    fs.writeFileSync(path.join(root, 'notes.txt'), 'stashed side\n');
    fs.writeFileSync(path.join(root, 'added.txt'), 'added\n');
    git(root, 'add', 'added.txt');
    git(root, 'stash', 'push', '--quiet', '-m', 'clashing stash');
    commitFile(root, 'notes.txt', 'committed side\n', 'committed side');
    writeSettings(null);
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('reads the changes line, not an operation in progress, in both languages', async () => {
    const { root } = fixture;
    await openByDrop(driver, root);
    await inPage(driver, "window.__TALVORU_TEST__.command('stashes');");
    await waitFor(driver, 'stash-row');
    await driver.findElement(By.css('[data-testid="stash-row"]:not([inert]) [data-testid="stash-pop"]')).click();
    await waitFor(driver, 'changes-screen');
    assert.equal(git(root, 'diff', '--name-only', '--diff-filter=U').trim(), 'notes.txt', 'git stopped on the conflict');
    assert.equal(fs.existsSync(path.join(root, '.git', 'MERGE_HEAD')), false, 'no operation in progress');
    const { unstaged, staged } = gitCounts(root);
    assert.deepEqual({ unstaged, staged }, { unstaged: 1, staged: 1 });
    await eventually(() => textOf(driver, 'status-changes'), (line) => line === `${unstaged} unstaged, ${staged} staged`, "git's counts in the changes line");
    assert.equal(await textOf(driver, 'in-progress-banner-title'), 'Conflicts on main · 1 conflict');
    assert.equal(await hintsShown(driver), 'j/k files · r mark resolved · Ctrl K commands');
    await shot(driver, 'statusbar-stash-pop-conflict.png');

    await inPage(driver, "await window.__TALVORU_TEST__.locale('es');");
    try {
      await eventually(() => textOf(driver, 'status-changes'), (line) => line === `${unstaged} sin preparar, ${staged} preparado`, 'the changes line in Spanish');
      await shot(driver, 'statusbar-stash-pop-conflict-es.png');
    } finally {
      await inPage(driver, "await window.__TALVORU_TEST__.locale('en');");
    }
  });
});
