// The compare screen as a person uses it on a repository made by git: two
// branches compared through the revision picker, the commits of each side and
// the merge preview checked against `git rev-list --left-right` and
// `git merge-tree`, swapping sides, a fast-forward, a side of 1,200 commits
// paged in, a branch moved outside the program, and the tabs after a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, exists, fixtureRepository, gone, openByDrop, readSettingsText, shotsFolder, waitFor, writeSettings } from './support.js';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
const lines = (text) => text.split('\n').filter(Boolean);

function commitFile(root, file, content, message) {
  fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
  fs.writeFileSync(path.join(root, file), content);
  git(root, 'add', file);
  git(root, 'commit', '--quiet', '-m', message);
}

/** 1,200 commits on `long`, one file each, made at once by fast-import. */
function addLongBranch(root) {
  const from = git(root, 'rev-parse', 'main');
  const parts = [];
  for (let at = 1; at <= 1200; at += 1) {
    const when = 1_700_000_000 + at * 60;
    const message = `long step ${at}`;
    parts.push(`commit refs/heads/long\ncommitter Fixture User <fixture@example.com> ${when} +0000\n`);
    parts.push(`data ${message.length}\n${message}\n`);
    if (at === 1) parts.push(`from ${from}\n`);
    parts.push(`M 100644 inline long/${at % 10}.txt\ndata ${String(at).length + 1}\n${at}\n\n`);
  }
  const run = spawnSync('git', ['fast-import', '--quiet'], { cwd: root, input: parts.join('') });
  if (run.status !== 0) throw new Error(`git fast-import failed: ${run.stderr}`);
}

function makeFixture() {
  const { folder, root } = fixtureRepository('compare');
  commitFile(root, 'shared.txt', 'one\ntwo\nthree\n', 'first');
  commitFile(root, 'clash.txt', 'base\n', 'clash base');
  git(root, 'branch', 'topic');
  commitFile(root, 'clash.txt', 'main side\n', 'main edits clash');
  commitFile(root, 'main-only.txt', 'main\n', 'main adds a file');
  git(root, 'branch', 'ahead');
  git(root, 'switch', '--quiet', 'ahead');
  commitFile(root, 'ahead.txt', 'ahead\n', 'ahead of main');
  git(root, 'switch', '--quiet', 'topic');
  commitFile(root, 'clash.txt', 'topic side\n', 'topic edits clash');
  commitFile(root, 'topic/one.txt', 'one\n', 'topic adds one');
  commitFile(root, 'shared.txt', 'one\ntwo\nthree\nfour\n', 'topic extends shared');
  git(root, 'switch', '--quiet', 'main');
  addLongBranch(root);
  // The editor is a script that records what it was started with.
  const marker = path.join(folder, 'opened.txt');
  const recorder = path.join(folder, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { folder, root, marker, recorder };
}

/** What git says of merging `b` into `a`: the paths that would conflict (empty: clean). */
function mergeTreeConflicts(root, a, b) {
  const run = spawnSync('git', ['merge-tree', '--write-tree', '--name-only', '--no-messages', a, b], { cwd: root, encoding: 'utf8' });
  if (run.status !== 0 && run.status !== 1) throw new Error(`git merge-tree failed: ${run.stderr}`);
  return lines(run.stdout).slice(1).sort();
}

/** The commits only in `a` and only in `b`, as `git rev-list --left-right` lists them. */
function leftRight(root, a, b) {
  const marked = lines(git(root, 'rev-list', '--left-right', `${a}...${b}`));
  return {
    a: marked.filter((line) => line.startsWith('<')).map((line) => line.slice(1)).sort(),
    b: marked.filter((line) => line.startsWith('>')).map((line) => line.slice(1)).sort(),
  };
}

/** What the screen shows, read in one go. */
async function screen(driver) {
  const result = await inPage(driver, `
    const q = (css, root = document) => root.querySelector(css);
    const text = (css) => q(css)?.textContent.trim() ?? null;
    const side = (name) => {
      const box = q('[data-testid="side-commits"][data-side="' + name + '"]');
      const list = box && q('[data-testid="side-list"]', box);
      return {
        name: box ? text('[data-side="' + name + '"] [data-testid="side-name"]') : null,
        count: box ? text('[data-side="' + name + '"] [data-testid="side-count"]') : null,
        empty: box ? text('[data-side="' + name + '"] [data-testid="side-empty"]') : null,
        loaded: list ? Number(list.dataset.loaded) : null,
        done: list ? list.dataset.done === 'true' : null,
        hashes: box ? [...box.querySelectorAll('[data-testid="side-row"]')].map((row) => row.dataset.hash).sort() : [],
      };
    };
    return {
      a: text('[data-testid="compare-endpoint-a"] [data-testid="compare-endpoint-label"]'),
      b: text('[data-testid="compare-endpoint-b"] [data-testid="compare-endpoint-label"]'),
      base: text('[data-testid="compare-base-hash"]'),
      counts: text('[data-testid="compare-counts"]'),
      previewKind: q('[data-testid="merge-preview"]')?.dataset.kind ?? null,
      previewTitle: text('[data-testid="merge-preview-title"]'),
      previewConflicts: [...document.querySelectorAll('[data-testid="merge-preview-conflicts"] li')].map((li) => li.textContent.trim()).sort(),
      files: [...document.querySelectorAll('[data-testid="compare-file"]')].map((row) => row.dataset.path).sort(),
      conflictFiles: [...document.querySelectorAll('[data-testid="compare-file"][data-conflict="true"]')].map((row) => row.dataset.path).sort(),
      sideA: side('a'),
      sideB: side('b'),
    };`);
  if (!result.ok) throw new Error(JSON.stringify(result));
  return result.value;
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}


/** Chooses the row of the picker that the typed text brings first. */
async function pickInPicker(driver, text) {
  await waitFor(driver, 'picker');
  await driver.findElement(byTestId('picker-input')).sendKeys(text);
  await eventually(
    () => inPage(driver, `return document.querySelector('[data-testid="picker-row"]')?.dataset.key ?? null;`).then((r) => r.value),
    (id) => id === `branch:refs/heads/${text}`,
    `the picker offering ${text} first`,
  );
  await driver.findElement(byTestId('picker-input')).sendKeys(Key.ENTER);
  await gone(driver, 'picker');
}

/** Waits until the screen shows the whole comparison of `a` with `b` as git sees it. */
async function settled(driver, root, a, b, what) {
  const sides = leftRight(root, a, b);
  return eventually(
    () => screen(driver),
    (s) =>
      s.a === a &&
      s.b === b &&
      s.sideA.done !== false &&
      s.sideB.done !== false &&
      s.previewKind !== null &&
      JSON.stringify(s.sideA.hashes) === JSON.stringify(sides.a) &&
      JSON.stringify(s.sideB.hashes) === JSON.stringify(sides.b),
    what,
    20_000,
  );
}

describe('the compare screen', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({ editorCommand: `${fixture.recorder} editor {path}`, editorLineCommand: `${fixture.recorder} editor-at {path} {line}` });
    driver = await openSession();
    await openByDrop(driver, fixture.root);
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-branch"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (shown) => shown?.includes('main'),
      'the repository open on main',
    );
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('two diverged branches: the commits of each side and the merge preview are what git says', async () => {
    // Away from the graph, whose selected commit it would take, the shortcut compares from the current branch.
    await driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'changes-screen');
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('c').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await pickInPicker(driver, 'topic');
    const shown = await settled(driver, fixture.root, 'main', 'topic', 'main compared with topic');

    const counts = git(fixture.root, 'rev-list', '--left-right', '--count', 'main...topic').split(/\s+/);
    assert.equal(shown.counts, `main is ${counts[0]} ahead, topic is ${counts[1]} ahead`);
    assert.deepEqual([shown.sideA.count, shown.sideB.count], counts);
    assert.equal(shown.base, git(fixture.root, 'merge-base', 'main', 'topic').slice(0, 7));

    const conflicts = mergeTreeConflicts(fixture.root, 'main', 'topic');
    assert.deepEqual(conflicts, ['clash.txt']);
    assert.equal(shown.previewKind, 'conflicts');
    assert.deepEqual(shown.previewConflicts, conflicts);
    assert.equal(shown.previewTitle, '1 file would conflict if topic were merged into main');

    const files = await eventually(() => screen(driver), (s) => s.files.length > 0, 'the files of main...topic');
    assert.deepEqual(files.files, lines(git(fixture.root, 'diff', '--name-only', 'main...topic')).sort());
    assert.deepEqual(files.conflictFiles, conflicts);

    // The conflicting file's diff is flagged as a conflict.
    await driver.findElement({ css: '[data-testid="compare-file"][data-path="clash.txt"]' }).click();
    await eventually(
      () => inPage(driver, `const d = document.querySelector('[data-testid="compare-diff"]'); return d ? [d.dataset.path, d.dataset.conflict] : null;`).then((r) => r.value),
      (v) => v?.[0] === 'clash.txt' && v[1] === 'true',
      'the diff of clash.txt flagged',
    );
    await eventually(() => exists(driver, 'diff-text'), Boolean, 'the diff rows of clash.txt');
    await shot(driver, 'compare-diverged.png');
  });

  test('Shift+Ctrl+E opens the compared file in the editor at the line at the top of its diff', async () => {
    await eventually(() => exists(driver, 'diff-text'), Boolean, 'the diff rows of clash.txt');
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    const started = await eventually(
      () => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8') : ''),
      (text) => text !== '',
      'the editor started',
    );
    fs.rmSync(fixture.marker);
    assert.equal(started, `editor-at ${path.join(fixture.root, 'clash.txt')} 1\n`);
  });

  test('swapping the sides compares the other way round', async () => {
    await driver.findElement(byTestId('compare-swap')).click();
    const shown = await settled(driver, fixture.root, 'topic', 'main', 'topic compared with main');
    const counts = git(fixture.root, 'rev-list', '--left-right', '--count', 'topic...main').split(/\s+/);
    assert.equal(shown.counts, `topic is ${counts[0]} ahead, main is ${counts[1]} ahead`);
    assert.deepEqual(shown.previewConflicts, mergeTreeConflicts(fixture.root, 'topic', 'main'));
    assert.equal(shown.previewTitle, '1 file would conflict if main were merged into topic');
    await shot(driver, 'compare-swapped.png');
    await driver.findElement(byTestId('compare-swap')).click();
    await settled(driver, fixture.root, 'main', 'topic', 'swapped back');
  });

  test('a branch only ahead of A fast-forwards, and A has nothing of its own', async () => {
    await driver.findElement(byTestId('compare-endpoint-b')).click();
    await pickInPicker(driver, 'ahead');
    const shown = await settled(driver, fixture.root, 'main', 'ahead', 'main compared with ahead');
    assert.equal(spawnSync('git', ['merge-base', '--is-ancestor', 'main', 'ahead'], { cwd: fixture.root }).status, 0);
    assert.deepEqual(mergeTreeConflicts(fixture.root, 'main', 'ahead'), []);
    assert.equal(shown.previewKind, 'fast-forward');
    assert.equal(shown.previewTitle, 'main would fast-forward to ahead');
    assert.equal(shown.sideA.empty, 'Nothing only in main');
    assert.equal(shown.counts, 'main is 0 ahead, ahead is 1 ahead');
    await shot(driver, 'compare-fast-forward.png');
  });

  test('a side of 1,200 commits pages in 500 at a time as it is scrolled', async () => {
    await driver.findElement(byTestId('compare-endpoint-b')).click();
    await pickInPicker(driver, 'long');
    const total = Number(git(fixture.root, 'rev-list', '--count', 'main..long'));
    assert.equal(total, 1200);
    const sideB = () => screen(driver).then((s) => s.sideB);
    const first = await eventually(sideB, (s) => s.loaded === 500, 'the first 500 commits of long');
    assert.equal(first.count, '1,200');
    const all = new Set(lines(git(fixture.root, 'rev-list', 'main..long')));
    for (const [loaded, done] of [[1000, false], [1200, true]]) {
      await inPage(driver, `const list = document.querySelector('[data-side="b"] [data-testid="side-list"]'); list.scrollTop = list.scrollHeight;`);
      const now = await eventually(sideB, (s) => s.loaded === loaded && s.done === done, `${loaded} commits of long loaded`);
      assert.ok(now.hashes.length > 0 && now.hashes.every((hash) => all.has(hash)), 'the rows in sight are commits of main..long');
    }
  });

  test('a branch moved outside the program is compared again', async () => {
    await driver.findElement(byTestId('compare-endpoint-b')).click();
    await pickInPicker(driver, 'topic');
    await settled(driver, fixture.root, 'main', 'topic', 'main compared with topic again');
    git(fixture.root, 'switch', '--quiet', 'topic');
    commitFile(fixture.root, 'topic/two.txt', 'two\n', 'topic adds two');
    git(fixture.root, 'switch', '--quiet', 'main');
    const shown = await settled(driver, fixture.root, 'main', 'topic', 'topic with its new commit');
    assert.equal(shown.sideB.count, git(fixture.root, 'rev-list', '--count', 'main..topic'));
  });

  test('the comparison tabs come back after a restart', async () => {
    const stored = await eventually(
      () => JSON.parse(readSettingsText()).tabs ?? {},
      (tabs) => Object.values(tabs).some((entry) => entry.comparisons.length === 1),
      'the comparison tab in settings.json',
    );
    const entry = Object.values(stored)[0];
    assert.deepEqual(entry.comparisons[0].b, { kind: 'revision', rev: 'refs/heads/topic', label: 'topic' });
    await driver.quit();
    driver = await openSession();
    await settled(driver, fixture.root, 'main', 'topic', 'the restored comparison');
    const tabs = await inPage(driver, `return [...document.querySelectorAll('[role="tab"]')].map((tab) => [tab.id, tab.getAttribute('aria-selected')]);`);
    assert.equal(tabs.value.length, 2, JSON.stringify(tabs.value));
    assert.match(tabs.value[1][0], /^tab-comparison-/);
    assert.equal(tabs.value[1][1], 'true');
    await shot(driver, 'compare-restored.png');
  });
});
