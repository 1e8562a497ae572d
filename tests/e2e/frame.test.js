// The frame as a person uses it: first start, a folder of repositories, the
// project dialogs, opening a repository (picker, list, drop), its branches in
// the sidebar, changes made outside the program, a restart, and the toasts.
// Fixture repositories are made by git in a temporary folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { binary, inPage, openSession } from './session.js';
import { byTestId, eventually, exists, readSettingsText, shotsFolder, storedSettings, sleep, waitFor, writeSettings } from './support.js';
import { cancelPicker } from './picker.js';

const dataHome = process.env.XDG_DATA_HOME ?? path.join(os.homedir(), '.local/share');
const dataFolder = path.join(dataHome, 'dev.talvoru.app');
const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');

function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();
}

function makeRepository(root, name) {
  fs.mkdirSync(root, { recursive: true });
  git(root, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(root, 'README.md'), `${name}\n`);
  git(root, 'add', 'README.md');
  git(root, 'commit', '--quiet', '-m', `${name}: first`);
}

/** A folder of five repositories; alpha has feature/x, fix/main-fetch, a tag and a linked worktree. */
function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-frame-')));
  const folder = path.join(base, 'repos');
  const names = ['alpha', 'beta', 'gamma', 'delta', 'epsilon'];
  for (const name of names) makeRepository(path.join(folder, name), name);
  const alpha = path.join(folder, 'alpha');
  git(alpha, 'branch', 'feature/x');
  git(alpha, 'branch', 'fix/main-fetch');
  git(alpha, 'tag', 'v1.0');
  git(alpha, 'worktree', 'add', '--quiet', path.join(base, 'alpha-wt'), '-b', 'wt/side');
  return { base, folder, alpha, beta: path.join(folder, 'beta') };
}

/** What index.sqlite holds, read by the real dispatcher. */
function storedProjects() {
  const out = execFileSync(invokeBinary, ['--data-dir', dataFolder, 'projects'], { encoding: 'utf8' });
  return JSON.parse(out);
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const file = path.join(shotsFolder(), name);
  fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

const texts = async (driver, css) =>
  (await inPage(driver, 'return [...document.querySelectorAll(args.css)].map((e) => e.textContent.trim());', { css })).value;
const click = async (driver, testId) => (await driver.findElement(byTestId(testId))).click();
const statusPath = (driver) => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value);
const statusBranch = (driver) => inPage(driver, `return document.querySelector('[data-testid="status-branch"]')?.textContent.trim() ?? null;`);

/** The project rows' names by section. */
async function projectSections(driver) {
  const result = await inPage(driver, `
    const out = {};
    for (const row of document.querySelectorAll('[data-testid="project-row"]')) {
      const section = row.dataset.section;
      (out[section] ??= []).push(row.querySelector('[data-testid="project-row-name"]').textContent.trim());
    }
    return out;`);
  return result.value;
}

async function rowMenu(driver, name, item) {
  const found = await driver.executeScript(`
    const row = [...document.querySelectorAll('[data-section="projects"][data-testid="project-row"]')]
      .find((r) => r.querySelector('[data-testid="project-row-name"]').textContent.trim() === arguments[0]);
    row?.querySelector('[data-testid="project-row-actions"]').click();
    return row !== undefined;`, name);
  if (!found) throw new Error(`no project row named ${name}`);
  await waitFor(driver, 'project-row-menu');
  await click(driver, item);
}

/** The shell reports a drop as the "drag-drop" event; this sends the same event down the same road. */
async function drop(driver, folder) {
  return inPage(driver, `
    const emit = (payload) => window.__TALVORU_IPC__.invoke('plugin:event|emit', { event: 'drag-drop', payload });
    await emit({ type: 'enter', paths: [args.folder], position: { x: 300, y: 300 } });
    await new Promise((r) => setTimeout(r, 100));
    const overlay = document.querySelector('[data-testid="drop-overlay"]')?.textContent.trim() ?? null;
    await emit({ type: 'drop', paths: [args.folder], position: { x: 300, y: 300 } });
    return overlay;`, { folder });
}

describe('the frame', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    // First start: no index.sqlite and no settings.json.
    fs.rmSync(dataFolder, { recursive: true, force: true });
    writeSettings(null);
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('first start on an empty data folder shows the home screen', async () => {
    await waitFor(driver, 'home-empty', 'the first-run home screen');
    assert.equal(await exists(driver, 'sidebar-rail'), false);
    assert.equal((await driver.findElement(byTestId('status-repositories')).getText()), 'No repositories');
    await shot(driver, 'home-first-run.png');
  });

  test('a cancelled folder picker changes nothing', async () => {
    await click(driver, 'home-open-folder');
    await cancelPicker();
    await sleep(300);
    assert.equal(await exists(driver, 'home-empty'), true);
    assert.equal(await exists(driver, 'toast'), false);
    assert.deepEqual(storedProjects(), []);
  });

  test('adding a folder to scan makes its project and streams the scan', async () => {
    await inPage(driver, `
      window.__progress = [];
      new MutationObserver(() => {
        const line = document.querySelector('[data-testid="home-progress-line"]')?.textContent.trim();
        if (line && window.__progress.at(-1) !== line) window.__progress.push(line);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    // What "Add a folder of repositories" does with the chosen folder (see picker.js).
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.createFolder(args.folder);', { folder: fixture.folder });
    await waitFor(driver, 'home-screen', 'the home screen with the folder project');
    const stored = storedProjects();
    assert.equal(stored.length, 1);
    assert.equal(stored[0].kind, 'folder');
    assert.equal(stored[0].folder, fixture.folder);

    // The scan runs in the back end's scan_folders; a failure shows as an alert.
    const outcome = await eventually(
      () => inPage(driver, `
        const alert = [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent).join(' ');
        const count = document.querySelector('[data-testid="project-row-count"]')?.textContent.trim() ?? '';
        return { alert, count };`).then((r) => r.value),
      (v) => v.alert.includes('not available yet') || v.count === '5 repositories',
      'the scan outcome',
      30_000,
    );
    assert.ok(!outcome.alert.includes('not available yet'), `the scan ran: ${outcome.alert}`);
    const progress = (await inPage(driver, 'return window.__progress;')).value;
    console.log(`e2e: scan progress lines seen: ${JSON.stringify(progress)}`);
    assert.ok(progress.length > 0, 'the progress line showed while scanning');
    assert.equal(outcome.count, '5 repositories');
    const members = storedProjects()[0].members.map((m) => path.basename(m.path)).sort();
    assert.deepEqual(members, ['alpha', 'beta', 'delta', 'epsilon', 'gamma']);
  });


  test('a folder dropped on the window opens it, with its branches in the sidebar', async () => {
    const dropped = await drop(driver, fixture.alpha);
    assert.deepEqual(dropped, { ok: true, value: 'Drop a folder to open it' });
    await eventually(() => statusBranch(driver).then((r) => r.value), (v) => v === 'main', 'the dropped repository open');
    assert.equal(await statusPath(driver), fixture.alpha);

    await click(driver, 'sidebar-button-local');
    await waitFor(driver, 'sidebar-panel-local');
    const names = () => texts(driver, '[data-testid="sidebar-panel-local"] [data-testid="side-row-name"]');
    const all = await eventually(names, (list) => list.length === 4, 'the local branches');
    assert.deepEqual([...all].sort(), ['feature/x', 'fix/main-fetch', 'main', 'wt/side']);

    const filter = await driver.findElement(byTestId('sidebar-filter'));
    const cases = [
      ['ma fe', ['fix/main-fetch']],
      ['x', ['feature/x', 'fix/main-fetch']],
      ['fe ma', []],
    ];
    for (const [words, kept] of cases) {
      await filter.clear();
      await filter.sendKeys(words);
      const shown = await eventually(names, (list) => JSON.stringify([...list].sort()) === JSON.stringify(kept), `filter "${words}"`);
      assert.deepEqual([...shown].sort(), kept);
    }
    // clear() sets the value without an input event; erasing by keys tells the store.
    await filter.sendKeys(...Array(8).fill(Key.BACK_SPACE));
    await eventually(names, (list) => list.length === 4, 'the filter cleared');

    await click(driver, 'sidebar-sort');
    await eventually(() => readSettingsText(), (text) => JSON.parse(text).branchSort === 'name', 'branchSort stored');
    await shot(driver, 'frame-repository.png');
  });

  test("a right click offers Copy over selected text, nothing on empty space, and leaves a text field to the web view's own menu", async () => {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(() => exists(driver, 'commit-subject'), Boolean, 'the commit in the detail panel');
    // A context-menu event as the web view sends it: answers whether the page kept the engine's menu away.
    const rightClick = (css, select) =>
      inPage(driver, `
        const element = document.querySelector(args.css);
        const selection = window.getSelection();
        selection.removeAllRanges();
        if (args.select) {
          const range = document.createRange();
          range.selectNodeContents(element);
          selection.addRange(range);
        }
        const box = element.getBoundingClientRect();
        const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 24, clientY: box.bottom - 2 });
        element.dispatchEvent(event);
        await new Promise((r) => requestAnimationFrame(r));
        return { suppressed: event.defaultPrevented, menu: document.querySelector('[data-testid="text-menu"]')?.textContent.trim() ?? null };`, { css, select }).then((r) => r.value);

    const subject = await driver.findElement(byTestId('commit-subject')).getText();
    assert.deepEqual(await rightClick('[data-testid="commit-subject"]', true), { suppressed: true, menu: 'CopyCtrl C' });
    await shot(driver, 'frame-text-menu.png');
    await click(driver, 'text-menu-copy');
    assert.equal(await exists(driver, 'text-menu'), false);
    // What Copy put on the clipboard, pasted into the graph's search field.
    const search = await driver.findElement(byTestId('graph-search'));
    await search.click();
    await search.sendKeys(Key.chord(Key.CONTROL, 'v'));
    assert.equal(await search.getAttribute('value'), subject);
    await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);

    for (const [what, css, select, expected] of [
      ['empty space', '[data-testid="main-view"]', false, { suppressed: true, menu: null }],
      ['unselected text', '[data-testid="commit-subject"]', false, { suppressed: true, menu: null }],
      ['a text field', '[data-testid="graph-search"]', false, { suppressed: false, menu: null }],
    ]) {
      assert.deepEqual(await rightClick(css, select), expected, what);
    }
  });

  test('git switch -c outside the program shows the new branch in the status bar', async () => {
    const started = Date.now();
    git(fixture.alpha, 'switch', '--quiet', '-c', 'new');
    await eventually(() => statusBranch(driver).then((r) => r.value), (v) => v === 'new', 'the status bar branch', 10_000);
    console.log(`e2e: "new" showed in the status bar ${Date.now() - started} ms after git switch`);
  });

  test('a file written outside the program reaches the frame and its stores', async () => {
    await inPage(driver, `
      window.__delivered = [];
      window.__TALVORU_TEST__.onRepoChanged((payload) => window.__delivered.push(payload));`);
    fs.writeFileSync(path.join(fixture.alpha, 'notes.txt'), 'written from outside\n');
    const seen = await eventually(
      () => inPage(driver, 'return window.__delivered;').then((r) => r.value),
      (list) => list.some((p) => p.kinds.includes('status') && p.paths.includes('notes.txt')),
      'repo:changed through the frame',
    );
    assert.ok(seen.every((p) => p.repo === fixture.alpha));
  });

  test('a second dropped repository opens in its place', async () => {
    await drop(driver, fixture.beta);
    await eventually(() => statusPath(driver), (v) => v === fixture.beta, 'beta open');
    assert.equal((await statusBranch(driver)).value, 'main');
  });

  test('creating, renaming, pinning and deleting a project show in the lists and in index.sqlite', async () => {
    await click(driver, 'project-switcher');
    await click(driver, 'go-to-projects');
    await waitFor(driver, 'home-screen');
    await click(driver, 'home-new-project');
    await waitFor(driver, 'new-project-dialog');
    await driver.findElement(byTestId('project-name')).sendKeys('Pair');
    // alpha and beta are known from being opened; pick them in the checklist.
    for (const repository of [fixture.alpha, fixture.beta]) {
      await driver.executeScript(
        'document.querySelector(`[data-testid="checklist-row"][data-path="${arguments[0]}"] input`).click();',
        repository,
      );
    }
    await shot(driver, 'new-project-dialog.png');
    assert.deepEqual(await texts(driver, '[data-testid="dialog-confirm"]'), ['Create with 2 repositories']);
    await click(driver, 'dialog-confirm');
    // Creating opens the project and its first repository.
    await eventually(() => statusPath(driver), (v) => v === fixture.alpha, 'the new project opened');
    let pair = storedProjects().find((p) => p.name === 'Pair');
    assert.deepEqual(pair.members.map((m) => m.path), [fixture.alpha, fixture.beta]);

    await click(driver, 'project-switcher');
    await click(driver, 'go-to-projects');
    await waitFor(driver, 'home-screen');
    await eventually(() => projectSections(driver), (s) => s.recent?.includes('Pair') && s.projects?.includes('Pair'), 'Pair in Recent and Projects');

    await rowMenu(driver, 'Pair', 'project-menu-edit');
    await waitFor(driver, 'edit-project-dialog');
    const name = await driver.findElement(byTestId('project-name'));
    await name.clear();
    await name.sendKeys('Pair renamed');
    await click(driver, 'dialog-confirm');
    await eventually(() => projectSections(driver), (s) => s.projects?.includes('Pair renamed'), 'the renamed row');
    pair = storedProjects().find((p) => p.id === pair.id);
    assert.equal(pair.name, 'Pair renamed');

    await rowMenu(driver, 'Pair renamed', 'project-menu-pin');
    await eventually(() => projectSections(driver), (s) => s.pinned?.includes('Pair renamed') && !s.recent?.includes('Pair renamed'), 'the pinned section');
    assert.equal(storedProjects().find((p) => p.id === pair.id).pinned, true);

    await rowMenu(driver, 'Pair renamed', 'project-menu-remove');
    await waitFor(driver, 'delete-project-dialog');
    await click(driver, 'dialog-confirm');
    await eventually(() => projectSections(driver), (s) => !Object.values(s).flat().includes('Pair renamed'), 'the row gone');
    assert.equal(storedProjects().some((p) => p.id === pair.id), false);
    await shot(driver, 'home-projects.png');
  });

  test('a repository opened from the project list is restored after a restart', async () => {
    // alpha's own project, or the folder project the scan filled: a project
    // row opens the project's last repository, which may be another member.
    const opened = await driver.executeScript(`
      const rows = [...document.querySelectorAll('[data-section="projects"][data-testid="project-row"]')];
      const named = (text) => rows.find((row) => row.querySelector('[data-testid="project-row-name"]').textContent.trim() === text);
      const row = named('alpha') ?? named('repos');
      row?.click();
      return row !== undefined;`);
    assert.ok(opened, 'a project row for alpha');
    const members = [fixture.alpha, ...['beta', 'gamma', 'delta', 'epsilon'].map((name) => path.join(fixture.folder, name))];
    const repo = await eventually(() => statusPath(driver), (v) => members.includes(v), 'a member opened from the list');
    const branch = execFileSync('git', ['-C', repo, 'symbolic-ref', '--short', 'HEAD'], { encoding: 'utf8' }).trim();
    const before = await eventually(() => storedSettings()?.activeProject, (id) => typeof id === 'number', 'activeProject stored');
    await driver.quit();
    // The top bar's divider comes with the sync buttons, whose code may arrive after the restored repository.
    const watchDivider = `window.__dividerAlone = false;
      const check = () => {
        const bar = document.querySelector('[data-testid="top-bar"]');
        if (bar?.querySelector('.top-bar__divider') && !bar.querySelector('[data-testid="sync-buttons"]')) window.__dividerAlone = true;
      };
      check();
      new MutationObserver(check).observe(document, { subtree: true, childList: true });`;
    driver = await openSession({ atLoad: watchDivider });
    await eventually(() => statusBranch(driver).then((r) => r.value), (v) => v === branch, 'the restored repository');
    assert.equal(await statusPath(driver), repo);
    assert.equal(JSON.parse(readSettingsText()).activeProject, before);
    await waitFor(driver, 'sync-buttons');
    assert.equal(await driver.executeScript('return window.__dividerAlone;'), false, 'the divider never shows without the sync buttons');
  });

  test('Shift+Ctrl+Tab steps back through the tabs under WebKitGTK', async () => {
    await inPage(driver, `
      const tabs = window.__TALVORU_TEST__.tabs;
      const side = (rev) => ({ kind: 'revision', rev, label: rev });
      tabs.openComparison(side('main'), side('feature/x'));
      tabs.openComparison(side('main'), side('fix/main-fetch'));
      tabs.showProject();`);
    await waitFor(driver, 'tab-row');
    const selected = () => inPage(driver, `return document.querySelector('[role="tab"][aria-selected="true"]').id;`).then((r) => r.value);
    await driver.findElement(byTestId('status-bar')).click();
    await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    const back = await eventually(selected, (id) => id !== 'tab-project', 'Shift+Ctrl+Tab');
    await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.TAB).keyUp(Key.CONTROL).perform();
    await eventually(selected, (id) => id === 'tab-project', 'Ctrl+Tab');
    assert.match(back, /^tab-comparison-/);
    await inPage(driver, `const tabs = window.__TALVORU_TEST__.tabs; while (tabs.comparisons.length) tabs.close(tabs.comparisons[0].id);`);
  });

  test('an info toast leaves after about 6 s and an error toast stays', async () => {
    await inPage(driver, `
      const toasts = window.__TALVORU_TEST__.toasts;
      toasts.push({ kind: 'info', message: 'info toast' });
      toasts.push({ kind: 'error', message: 'error toast', output: 'git said no' });`);
    const shown = () => texts(driver, '[data-testid="toast-message"]');
    assert.deepEqual(await shown(), ['info toast', 'error toast']);
    await sleep(4000);
    assert.deepEqual(await shown(), ['info toast', 'error toast'], 'both still there after 4 s');
    await eventually(shown, (list) => !list.includes('info toast'), 'the info toast gone', 6000);
    await sleep(2000);
    assert.deepEqual(await shown(), ['error toast']);
    assert.equal(await driver.findElement(byTestId('toast')).getAttribute('role'), 'alert');
    await click(driver, 'toast-dismiss');
    await eventually(shown, (list) => list.length === 0, 'the error toast dismissed');
  });
});

describe('a restored changes screen', () => {
  let driver;
  let repo;

  before(async () => {
    const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-restore-')));
    repo = path.join(base, 'shop');
    makeRepository(repo, 'shop');
    fs.writeFileSync(path.join(repo, 'README.md'), 'shop, edited\n');
    writeSettings(null);
    driver = await openSession();
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
    await waitFor(driver, 'view-button-changes');
    await eventually(() => exists(driver, 'changes-screen').then(async (shown) => shown || (await click(driver, 'view-button-changes'), false)), Boolean, 'the changes screen');
    await eventually(storedSettings, (stored) => stored?.layoutMode === 'changes' && typeof stored.activeProject === 'number', 'the changes view stored');
    await driver.quit();
    driver = null;
  });
  after(async () => {
    await driver?.quit();
  });

  test('on cold starts the view buttons stay in place, so Graph focus clicked by the pointer as the repository gets ready shows the graph', async () => {
    // A fresh cache for WebKit at each start, as on a first start: the counting changes button's chunk comes late.
    const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-cold-')));
    const coldBinary = path.join(base, 'talvoru-cold');
    fs.writeFileSync(coldBinary, `#!/bin/sh\nXDG_CACHE_HOME=$(mktemp -d ${JSON.stringify(base)}/cache.XXXXXX) exec ${JSON.stringify(binary)} "$@"\n`, { mode: 0o755 });
    for (let start = 1; start <= 3; start += 1) {
      writeSettings({ ...JSON.parse(readSettingsText()), layoutMode: 'changes' });
      driver = await openSession({ early: true, binary: coldBinary });
      await driver.executeScript(`
        window.__graphButton = [];
        const started = performance.now();
        const sample = () => {
          const left = document.querySelector('[data-testid="view-button-graph"]')?.getBoundingClientRect().left;
          const places = window.__graphButton;
          if (left !== undefined && places.at(-1)?.left !== left) places.push({ left, at: Math.round(performance.now() - started) });
          if (performance.now() - started < 8000) requestAnimationFrame(sample);
        };
        sample();`);
      const due = Date.now() + 20_000;
      while (!(await driver.executeScript('return window.__TALVORU_TEST__?.repo?.state.kind === "ready";')) && Date.now() < due) await sleep(10);
      // WebDriver's click finds the button's centre, then moves the pointer there and presses.
      await driver.findElement(byTestId('view-button-graph')).click();
      const shown = await eventually(
        () =>
          inPage(driver, `return {
            changes: document.querySelector('[data-testid="changes-screen"]') !== null,
            rows: document.querySelectorAll('[data-testid="commit-rows"] [data-hash]').length,
            count: document.querySelector('[data-testid="view-button-changes"] [data-testid="icon-button-count"]')?.textContent ?? null };`).then((r) => r.value),
        (now) => !now.changes && now.rows > 0 && now.count !== null,
        `start ${start}: the graph, its rows and the changes count after the click`,
        15_000,
      ).catch(async (error) => {
        await shot(driver, `frame-cold-restore-${start}-failed.png`);
        throw error;
      });
      assert.equal(shown.count, '1');
      await sleep(1000);
      const places = await driver.executeScript('return window.__graphButton;');
      assert.equal(places.length, 1, `start ${start}: Graph focus moved: ${JSON.stringify(places)}`);
      if (start === 1) await shot(driver, 'frame-cold-restore-graph.png');
      await driver.quit();
      driver = null;
    }
    fs.rmSync(base, { recursive: true, force: true });
  });

  test('Graph focus clicked at any moment of the restore shows the graph and its rows', async () => {
    // The repository opening, ready before the changes screen is drawn, and the changes screen drawn.
    for (const moment of ['opening', 'ready', 'changes']) {
      writeSettings({ ...JSON.parse(readSettingsText()), layoutMode: 'changes' });
      driver = await openSession({ early: true });
      await driver.executeScript(`
        window.__graphClick = null;
        const started = performance.now();
        const due = () => {
          const kind = window.__TALVORU_TEST__?.repo?.state.kind;
          const changes = document.querySelector('[data-testid="changes-screen"]') !== null;
          return arguments[0] === 'opening' ? kind === 'opening' : arguments[0] === 'ready' ? kind === 'ready' && !changes : changes;
        };
        const clickNow = () => {
          const button = document.querySelector('[data-testid="view-button-graph"]');
          if (!button || !due() || window.__graphClick !== null) return false;
          window.__graphClick = Math.round(performance.now() - started);
          button.click();
          return true;
        };
        let subscribed = false;
        const watch = () => {
          if (clickNow()) return;
          // Ready comes with the changes screen's render: the click goes in the same turn as the state.
          const repo = window.__TALVORU_TEST__?.repo;
          if (repo && !subscribed) {
            subscribed = true;
            repo.$subscribe(() => clickNow(), { flush: 'sync' });
          }
          if (performance.now() - started < 20000) requestAnimationFrame(watch);
        };
        watch();`, moment);
      const clicked = await eventually(() => driver.executeScript('return window.__graphClick;'), (at) => at !== null, `${moment}: the click`, 20_000);
      const shown = await eventually(
        () =>
          inPage(driver, `return {
            changes: document.querySelector('[data-testid="changes-screen"]') !== null,
            rows: document.querySelectorAll('[data-testid="commit-rows"] [data-hash]').length,
            pressed: document.querySelector('[data-testid="view-button-graph"]')?.getAttribute('aria-pressed') ?? null };`).then((r) => r.value),
        (now) => !now.changes && now.rows > 0 && now.pressed === 'true',
        `${moment}: the graph and its rows after a click at ${clicked} ms`,
        15_000,
      ).catch(async (error) => {
        await shot(driver, `frame-restore-graph-${moment}-failed.png`);
        throw error;
      });
      assert.equal(shown.rows, 1);
      // The choice stays: nothing of the restore brings the changes screen back.
      await sleep(1000);
      assert.equal(await exists(driver, 'changes-screen'), false, `${moment}: no changes screen a second later`);
      if (moment === 'changes') await shot(driver, 'frame-restore-graph.png');
      await driver.quit();
      driver = null;
    }
  });
});
