// Projects of several repositories in the real window: three list projects
// (one member of them loses its .git) and a folder project. The repository
// select of the graph, the way out of a repository that fails to open, the
// edit dialog adding, moving and removing members by keyboard (checked in
// index.sqlite), and the folder project's terminal and editor.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { binary, inPage, openSession } from './session.js';
import { byTestId, eventually, exists, gone, shotsFolder, waitFor, writeSettings } from './support.js';

const dataHome = process.env.XDG_DATA_HOME ?? path.join(os.homedir(), '.local/share');
const dataFolder = path.join(dataHome, 'dev.talvoru.app');
const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
}

function makeRepository(root) {
  fs.mkdirSync(root, { recursive: true });
  git(root, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(root, 'README.md'), `${path.basename(root)}\n`);
  git(root, 'add', 'README.md');
  git(root, '-c', 'user.name=Ana', '-c', 'user.email=ana@example.com', 'commit', '--quiet', '-m', 'first');
}

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-projects-')));
  const list = Object.fromEntries(['alpha', 'beta', 'gamma', 'delta'].map((name) => [name, path.join(base, 'list', name)]));
  Object.values(list).forEach(makeRepository);
  git(list.gamma, 'switch', '--quiet', '-c', 'topic');
  const folder = path.join(base, 'work');
  const work = { one: path.join(folder, 'one'), two: path.join(folder, 'two') };
  Object.values(work).forEach(makeRepository);
  const marker = path.join(base, 'opened.txt');
  const recorder = path.join(base, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { base, list, folder, work, marker, recorder };
}

/** The projects index.sqlite holds, read by the real dispatcher. */
function storedProject(id) {
  const out = execFileSync(invokeBinary, ['--data-dir', dataFolder, 'projects'], { encoding: 'utf8' });
  return JSON.parse(out).find((project) => project.id === id);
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
const click = async (driver, testId) => (await driver.findElement(byTestId(testId))).click();
const statusPath = (driver) => value(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`);
const recorded = (fixture) => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8').trim().split('\n') : []);

/** The rows of the edit dialog's member list: path, and whether it has the focus. */
const editRows = (driver) =>
  value(driver, `
    return [...document.querySelectorAll('[data-testid="edit-member"]')].map((row) => ({
      path: row.dataset.path,
      focused: document.activeElement === row,
      grip: row.querySelector('.lucide-grip-vertical, .lucide-grip-vertical-icon') !== null,
      dot: row.querySelector('[data-testid="lane-dot"]') !== null,
    }));`);

async function openProject(driver, id, repository) {
  await value(driver, 'await window.__TALVORU_TEST__.projects.open(args.id, args.repository);', { id, repository });
}

async function goHome(driver) {
  await value(driver, 'window.__TALVORU_TEST__.projects.close();');
  await waitFor(driver, 'home-screen');
}

async function rowMenu(driver, name) {
  const found = await driver.executeScript(
    `const row = [...document.querySelectorAll('[data-section="projects"][data-testid="project-row"]')]
      .find((r) => r.querySelector('[data-testid="project-row-name"]').textContent.trim() === arguments[0]);
    row?.querySelector('[data-testid="project-row-actions"]').click();
    return row !== undefined;`,
    name,
  );
  if (!found) throw new Error(`no project row named ${name}`);
  await waitFor(driver, 'project-row-menu');
}

describe('projects of several repositories', () => {
  let driver;
  let fixture;
  let ids;

  before(async () => {
    fixture = makeFixture();
    fs.rmSync(dataFolder, { recursive: true, force: true });
    writeSettings({
      theme: 'dark',
      editorCommand: `${fixture.recorder} editor {path}`,
      terminalCommand: `${fixture.recorder} terminal {path}`,
    });
    driver = await openSession();
    const { alpha, beta, gamma, delta } = fixture.list;
    ids = await value(
      driver,
      `const projects = window.__TALVORU_TEST__.projects;
      const pair = await projects.create('Pair', [args.alpha, args.beta]);
      const trio = await projects.create('Trio', [args.alpha, args.gamma, args.delta]);
      const solo = await projects.create('Solo', [args.beta]);
      const work = await projects.createFolder(args.folder);
      return { pair: pair.id, trio: trio.id, solo: solo.id, work: work.id };`,
      { alpha, beta, gamma, delta, folder: fixture.folder },
    );
    await eventually(() => storedProject(ids.work).members.length, (n) => n === 2, 'the folder scanned', 20_000);
    // Known to the projects, then gone from disk as repositories.
    fs.rmSync(path.join(delta, '.git'), { recursive: true, force: true });
    fs.rmSync(path.join(fixture.work.two, '.git'), { recursive: true, force: true });
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('the repository select lists the members of the project and shows the one chosen', async () => {
    await openProject(driver, ids.trio, fixture.list.alpha);
    await eventually(() => statusPath(driver), (shown) => shown === fixture.list.alpha, 'alpha shown');
    await driver.findElement(By.css('[data-testid="graph-repo-select"] button')).click();
    const options = await eventually(
      () => value(driver, `return [...document.querySelectorAll('[data-testid="option"]')].map((o) => ({ value: o.dataset.value, label: o.textContent.trim() }));`),
      (list) => list.length === 3,
      'the options',
    );
    assert.deepEqual(options.map((option) => option.value), [fixture.list.alpha, fixture.list.gamma, fixture.list.delta]);
    assert.deepEqual(options.map((option) => option.label.split(/\s/)[0]), ['alpha', 'gamma', 'delta']);
    await shot(driver, 'graph-repo-select.png');
    await driver.findElement(By.css(`[data-testid="option"][data-value="${fixture.list.gamma}"]`)).click();
    await eventually(() => statusPath(driver), (shown) => shown === fixture.list.gamma, 'gamma shown');
    assert.equal(await value(driver, `return document.querySelector('[data-testid="graph-repo-select"]').textContent;`).then((text) => text.includes('gamma')), true);

    // A project of one repository has no select.
    await openProject(driver, ids.solo);
    await eventually(() => statusPath(driver), (shown) => shown === fixture.list.beta, 'beta shown');
    await waitFor(driver, 'filter-bar');
    assert.equal(await exists(driver, 'graph-repo-select'), false);
  });

  test('a repository that fails to open offers the way out its origin allows', async () => {
    const membersOf = (id) => value(driver, `return window.__TALVORU_TEST__.projects.find(args.id)?.members.map((m) => m.path) ?? [];`, { id });
    const cases = [
      {
        what: 'added by hand',
        project: ids.trio,
        failed: fixture.list.delta,
        action: 'Remove from project',
        shot: 'graph-open-failed-hand.png',
        // Held by no other project: the removal asks first, then the project's first repository shows.
        after: async () => {
          await waitFor(driver, 'remove-member-dialog');
          await click(driver, 'dialog-confirm');
          await eventually(() => storedProject(ids.trio).members.map((m) => m.path), (paths) => !paths.includes(fixture.list.delta), 'delta removed from Trio');
          assert.deepEqual(storedProject(ids.trio).members.map((m) => m.path), [fixture.list.alpha, fixture.list.gamma]);
          await eventually(() => statusPath(driver), (shown) => shown === fixture.list.alpha, "the project's first repository shown");
        },
      },
      {
        what: 'found in the folder',
        project: ids.work,
        failed: fixture.work.two,
        action: 'Scan again',
        shot: 'graph-open-failed-folder.png',
        // The scan drops it, and the folder's other repository shows.
        after: async () => {
          await eventually(() => membersOf(ids.work), (paths) => paths.length > 0 && !paths.includes(fixture.work.two), 'the folder scanned again without two', 20_000);
          await eventually(() => statusPath(driver), (shown) => shown === fixture.work.one, 'one shown in its place');
        },
      },
    ];
    for (const each of cases) {
      await openProject(driver, each.project, each.failed);
      await waitFor(driver, 'open-failed', `${each.what}: the failed open`);
      const banner = await value(driver, `
        const banner = document.querySelector('[data-testid="open-failed"]');
        return { action: banner.querySelector('.error-banner__action')?.textContent.trim() ?? null, filterBar: document.querySelector('[data-testid="filter-bar"]') !== null };`);
      assert.deepEqual(banner, { action: each.action, filterBar: false }, each.what);
      await shot(driver, each.shot);
      await driver.findElement(By.css('[data-testid="open-failed"] .error-banner__action')).click();
      await each.after();
    }
  });

  test('the edit dialog adds a repository, and the keyboard moves and removes members', async () => {
    await goHome(driver);
    await rowMenu(driver, 'Pair');
    await click(driver, 'project-menu-edit');
    await waitFor(driver, 'edit-project-dialog');
    assert.equal(
      await value(driver, `return document.querySelector('[data-testid="edit-project-hint"]').textContent.trim();`),
      'Ctrl ↑ and Ctrl ↓ move the focused repository and Delete removes it. Removing one leaves its folder as it is.',
    );
    await click(driver, 'edit-project-add');
    await waitFor(driver, 'add-repositories-dialog');
    assert.equal(await exists(driver, 'edit-project-dialog'), true, 'the edit dialog waits under it');
    // Pair's own members are not offered.
    const offered = await value(driver, `return [...document.querySelectorAll('[data-testid="checklist-row"]')].map((row) => row.dataset.path);`);
    assert.ok(!offered.includes(fixture.list.alpha) && !offered.includes(fixture.list.beta) && offered.includes(fixture.list.gamma), JSON.stringify(offered));
    await driver.executeScript('document.querySelector(`[data-testid="checklist-row"][data-path="${arguments[0]}"] input`).click();', fixture.list.gamma);
    assert.equal(await value(driver, `return document.querySelector('[data-testid="add-repositories-dialog"] [data-testid="dialog-confirm"]').textContent.trim();`), 'Add 1');
    await shot(driver, 'project-add-repositories.png');
    await driver.findElement(By.css('[data-testid="add-repositories-dialog"] [data-testid="dialog-confirm"]')).click();
    await gone(driver, 'add-repositories-dialog');

    const { alpha, beta, gamma } = fixture.list;
    let rows = await editRows(driver);
    assert.deepEqual(rows.map((row) => row.path), [alpha, beta, gamma]);
    assert.ok(rows.every((row) => row.grip && row.dot), 'each row has its grip and lane dot');
    await shot(driver, 'project-edit-added.png');

    await driver.executeScript('document.querySelector(`[data-testid="edit-member"][data-path="${arguments[0]}"]`).focus();', gamma);
    const steps = [
      ['Ctrl+ArrowUp moves gamma up', [Key.CONTROL, Key.ARROW_UP], [alpha, gamma, beta], gamma],
      ['ArrowUp moves the focus', [Key.ARROW_UP], [alpha, gamma, beta], alpha],
      ['Ctrl+ArrowDown moves alpha down', [Key.CONTROL, Key.ARROW_DOWN], [gamma, alpha, beta], alpha],
      ['Delete removes alpha, the focus stays at its place', [Key.DELETE], [gamma, beta], beta],
    ];
    for (const [step, keys, order, focused] of steps) {
      const press = driver.actions();
      if (keys.length === 2) await press.keyDown(keys[0]).sendKeys(keys[1]).keyUp(keys[0]).perform();
      else await press.sendKeys(keys[0]).perform();
      rows = await eventually(() => editRows(driver), (now) => JSON.stringify(now.map((row) => row.path)) === JSON.stringify(order), step);
      assert.equal(rows.find((row) => row.focused)?.path, focused, `${step}: the focus`);
    }
    await click(driver, 'dialog-confirm');
    await gone(driver, 'edit-project-dialog');
    await eventually(() => storedProject(ids.pair).members.map((m) => m.path), (paths) => JSON.stringify(paths) === JSON.stringify([gamma, beta]), 'the order saved');
  });

  test("a folder project's row menu opens its folder in the terminal and the editor", async () => {
    await goHome(driver);
    for (const [item, expected] of [
      ['project-menu-terminal', `terminal ${fixture.folder}`],
      ['project-menu-editor', `editor ${fixture.folder}`],
    ]) {
      await rowMenu(driver, 'work');
      await click(driver, item);
      await eventually(() => recorded(fixture), (list) => list.at(-1) === expected, item);
    }
    await rowMenu(driver, 'Pair');
    assert.equal(await exists(driver, 'project-menu-terminal'), false, 'a list project has no folder to open');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });
});
