// The command palette, the revision picker and the settings screen in the real
// window, over a repository made by git: every setting edited on the page is
// in settings.json afterwards and after a restart.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { binary, inPage, openSession } from './session.js';
import { byTestId, eventually, exists, gone, readSettingsText, settingsFile as settingsPath, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

const dataHome = process.env.XDG_DATA_HOME ?? path.join(os.homedir(), '.local/share');
const dataFolder = path.join(dataHome, 'dev.talvoru.app');
const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');
// Longer than the page's 200 ms batch plus the plugin's own save.
const SETTLE_MS = 2000;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-palette-')));
  const repo = path.join(base, 'alpha');
  fs.mkdirSync(repo);
  git(repo, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(repo, 'README.md'), 'alpha\n');
  git(repo, 'add', 'README.md');
  git(repo, 'commit', '--quiet', '-m', 'first');
  git(repo, 'branch', 'feature/x');
  git(repo, 'tag', 'v1.0');
  // main goes one commit further, so that the graph has a commit that no other ref names.
  fs.writeFileSync(path.join(repo, 'notes.txt'), 'notes\n');
  git(repo, 'add', 'notes.txt');
  git(repo, 'commit', '--quiet', '-m', 'second');
  // A stand-in git that only answers its version, and sits behind blanks in the field.
  const standIn = path.join(base, 'fake-git');
  fs.writeFileSync(standIn, '#!/bin/sh\necho "git version 2.99.1-standin"\n', { mode: 0o755 });
  return { base, repo, standIn };
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const chord = (driver, ...keys) => driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();
const chordShift = (driver, key) =>
  driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(key).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
const selectedCommit = (driver) =>
  inPage(driver, `return document.querySelector('[data-testid="commit-rows"] [role="option"][aria-selected="true"]')?.closest('[data-hash]')?.dataset.hash ?? null;`).then((r) => r.value);
const rowsOf = async (driver, testId) =>
  (await inPage(driver, 'return [...document.querySelectorAll(`[data-testid="${args.id}"]`)].map((r) => ({ id: r.dataset.id ?? r.dataset.key, section: r.dataset.section, text: r.textContent.trim() }));', { id: testId })).value;
// Empty until the page first writes the file.
const settingsFile = () => (fs.existsSync(settingsPath) ? JSON.parse(readSettingsText()) : {});
// Read in the page: the hint's element is replaced whenever the state changes.
const gitLine = async (driver, what) =>
  (await inPage(driver, `const e = document.querySelector('[data-testid="settings-git-state"]'); return ${what === 'state' ? 'e.dataset.state' : 'e.textContent.trim()'};`)).value;
const stateOfGit = (driver) => gitLine(driver, 'state');

/** Types into a settings field: clears it, types `text`, then Enter. */
async function typeInto(driver, testId, text) {
  await scrollTo(driver, `[data-testid="${testId}"]`);
  await inPage(driver, `const f = document.querySelector('[data-testid="${testId}"]'); f.focus(); f.select();`);
  await driver.actions().sendKeys(Key.BACK_SPACE, text, Key.ENTER).perform();
}

/**
 * Scrolls the main view (only it: scrollIntoView would also shift the frame)
 * so that the element matching `css` sits at `at` (0 top, 0.5 middle).
 */
const scrollTo = (driver, css, at = 0.5) =>
  inPage(driver, `
    const main = document.querySelector('[data-testid="main-view"]');
    const box = document.querySelector(args.css).getBoundingClientRect();
    const view = main.getBoundingClientRect();
    main.scrollTop += box.top - view.top - view.height * args.at;`, { css, at });

/** Clicks a control after bringing it to the middle of the page, clear of the bars at its edges. */
async function press(driver, testId) {
  await scrollTo(driver, `[data-testid="${testId}"]`);
  await driver.findElement(byTestId(testId)).click();
}

// Select puts its own test id on its button; its id is the field's.
async function chooseOption(driver, selectId, label) {
  await scrollTo(driver, `#${selectId}`);
  await driver.findElement({ css: `#${selectId}` }).click();
  // The list opens a moment after the click on a busy machine; a click that
  // came while the page still moved is given again.
  await eventually(
    () => inPage(driver, `
      const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === args.label);
      option?.click();
      const select = document.getElementById(args.selectId);
      if (!option && select.getAttribute('aria-expanded') !== 'true') select.click();
      return option !== undefined;`, { label, selectId }).then((r) => r.value),
    Boolean,
    `option ${label} of ${selectId}`,
  );
}

describe('the palette, the picker and the settings page', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    fs.rmSync(dataFolder, { recursive: true, force: true });
    fs.mkdirSync(dataFolder, { recursive: true });
    writeSettings(null);
    // A project of the repository, as opening it from the home screen makes (and the index row with it).
    execFileSync(invokeBinary, ['--data-dir', dataFolder, 'project_for_path', JSON.stringify({ path: fixture.repo, opId: 'fixture-1' })]);
    driver = await openSession();
    await waitFor(driver, 'palette-trigger');
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
    writeSettings(null);
  });

  test('the palette opens with its shortcut, filters, and runs a command', async () => {
    await chord(driver, 'k');
    await waitFor(driver, 'palette', 'the palette after mod+k');
    const all = await rowsOf(driver, 'palette-row');
    assert.ok(all.some((row) => row.id === 'settings' && row.section === 'commands'), JSON.stringify(all));
    assert.ok(!all.some((row) => row.id === 'compare-with'), 'compare-with needs an open repository');
    await driver.findElement(byTestId('palette-input')).sendKeys('lang span');
    const filtered = await rowsOf(driver, 'palette-row');
    assert.deepEqual(filtered.map((row) => row.id), ['locale-es']);
    await inPage(driver, `document.querySelector('[data-testid="palette-input"]').select();`);
    await driver.findElement(byTestId('palette-input')).sendKeys(Key.BACK_SPACE, 'sett');
    await shot(driver, 'palette.png');
    await driver.findElement(byTestId('palette-input')).sendKeys(Key.ENTER);
    await gone(driver, 'palette');
    await waitFor(driver, 'settings-page', 'the settings page run from the palette');
    await eventually(() => settingsFile().paletteRecents, (recents) => recents?.[0] === 'settings', 'paletteRecents');
    // A blank query shows it first, as recent.
    await chord(driver, 'k');
    await waitFor(driver, 'palette');
    const [first] = await rowsOf(driver, 'palette-row');
    assert.deepEqual([first.id, first.section], ['settings', 'recent']);
    await driver.findElement(byTestId('palette-input')).sendKeys(Key.ESCAPE);
    await gone(driver, 'palette');
  });

  test('the palette opens a repository of a project', async () => {
    await chord(driver, 'k');
    await waitFor(driver, 'palette');
    await driver.findElement(byTestId('palette-input')).sendKeys('alpha');
    const rows = await rowsOf(driver, 'palette-row');
    const repoRow = rows.findIndex((row) => row.section === 'repos');
    assert.ok(repoRow >= 0, JSON.stringify(rows));
    assert.equal(rows[repoRow].id, `repo:${fixture.repo}`);
    await (await driver.findElements(byTestId('palette-row')))[repoRow].click();
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (text) => text !== null && text.endsWith('alpha'),
      'the status bar naming the opened repository',
    );
  });

  /** Clicks the graph's row of `hash` and waits until it is the selected one. */
  async function selectInGraph(hash) {
    const row = `[data-testid="commit-rows"] [data-hash="${hash}"] [role="option"]`;
    await eventually(() => driver.findElements({ css: row }).then((found) => found.length), (n) => n === 1, `${hash} in the graph`);
    await driver.findElement({ css: row }).click();
    await eventually(() => selectedCommit(driver), (selected) => selected === hash, `${hash} selected`);
  }

  /**
   * Compares through compare-with, choosing the one picker row `query` finds:
   * answers the comparison that settings.json then holds, and closes its tab.
   */
  async function compareThroughPicker(query) {
    await chordShift(driver, 'c');
    await waitFor(driver, 'picker', 'the picker after compare-with');
    await driver.findElement(byTestId('picker-input')).sendKeys(query);
    await eventually(() => rowsOf(driver, 'picker-row'), (rows) => rows.length === 1, `one picker row for "${query}"`);
    await driver.findElement(byTestId('picker-input')).sendKeys(Key.ENTER);
    await gone(driver, 'picker');
    const tabs = await eventually(() => settingsFile().tabs, (t) => t && Object.keys(t).length === 1, 'the comparison tab in settings.json');
    const pair = Object.values(tabs)[0].comparisons[0];
    await chord(driver, 'w');
    await eventually(() => settingsFile().tabs, (t) => t && Object.keys(t).length === 0, 'the tab closed');
    return pair;
  }

  test('the revision picker lists the branches and tags git made and compares the graph\'s commit with one', async () => {
    await eventually(() => inPage(driver, 'return document.querySelector(\'[data-testid="status-branch"]\')?.textContent.trim() ?? null;').then((r) => r.value), (t) => t?.includes('main'), 'the branch in the status bar');
    const head = git(fixture.repo, 'rev-parse', 'HEAD');
    await selectInGraph(head);
    await chordShift(driver, 'c');
    await waitFor(driver, 'picker', 'the picker after compare-with');
    const rows = await rowsOf(driver, 'picker-row');
    const refs = git(fixture.repo, 'for-each-ref', '--format=%(refname)', 'refs/heads', 'refs/tags').split('\n');
    const expected = refs.map((name) => (name.startsWith('refs/tags/') ? `tag:${name}` : `branch:${name}`));
    assert.deepEqual(rows.filter((row) => !row.id.startsWith('commit:')).map((row) => row.id).sort(), expected.sort());
    // The history's loaded commits follow as recent commits: here every commit git has.
    const commits = git(fixture.repo, 'rev-list', '--all').split('\n').filter(Boolean).map((hash) => `commit:${hash}`);
    assert.deepEqual(rows.filter((row) => row.id.startsWith('commit:')).map((row) => row.id).sort(), commits.sort());
    await driver.findElement(byTestId('picker-input')).sendKeys(Key.ESCAPE);
    await gone(driver, 'picker');
    assert.deepEqual(await compareThroughPicker('v1'), {
      a: { kind: 'revision', rev: head, label: head.slice(0, 7) },
      b: { kind: 'revision', rev: 'refs/tags/v1.0', label: 'v1.0' },
    });
  });

  /** Opens the palette, types `words` and runs the only command they find, which must be `id`. */
  async function runFromPalette(words, id) {
    await chord(driver, 'k');
    await waitFor(driver, 'palette');
    await driver.findElement(byTestId('palette-input')).sendKeys(words);
    const found = await eventually(() => rowsOf(driver, 'palette-row'), (rows) => rows.length === 1, `one row for "${words}"`);
    assert.equal(found[0].id, id);
    await driver.findElement(byTestId('palette-input')).sendKeys(Key.ENTER);
    await gone(driver, 'palette');
  }

  test('screens add their commands: the staged review and a checkout through the picker', async () => {
    fs.writeFileSync(path.join(fixture.repo, 'staged.txt'), 'staged\n');
    fs.appendFileSync(path.join(fixture.repo, 'README.md'), 'not staged\n');
    git(fixture.repo, 'add', 'staged.txt');

    // The repository opened by the steps above is ready once its branch shows.
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-branch"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (text) => text?.includes('main'),
      'the repository ready on main',
    );
    await runFromPalette('rev stag', 'review-index');
    await waitFor(driver, 'review-screen', 'the review run from the palette');
    const staged = git(fixture.repo, 'diff', '--cached', '--name-only').split('\n');
    await eventually(
      () => inPage(driver, `return [...document.querySelectorAll('[data-review-file]')].map((row) => row.dataset.path);`).then((r) => r.value),
      (paths) => JSON.stringify(paths) === JSON.stringify(staged),
      'the staged files git lists',
    );
    await shot(driver, 'palette-review-index.png');

    await runFromPalette('checko', 'checkout');
    await waitFor(driver, 'picker', 'the picker for the checkout');
    await driver.findElement(byTestId('picker-input')).sendKeys('feature');
    await eventually(() => rowsOf(driver, 'picker-row'), (rows) => rows.length === 1 && rows[0].id === 'branch:refs/heads/feature/x', 'the branch row');
    await driver.findElement(byTestId('picker-input')).sendKeys(Key.ENTER);
    await gone(driver, 'picker');
    await eventually(() => git(fixture.repo, 'rev-parse', '--abbrev-ref', 'HEAD'), (head) => head === 'feature/x', 'git on feature/x');
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-branch"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (text) => text?.includes('feature/x'),
      'the status bar on feature/x',
    );
  });

  test('the graph\'s selected commit opens in review from the palette; outside the graph compare-with takes the branch', async () => {
    // The step above left HEAD on feature/x, so main's commit is not HEAD's.
    const mainCommit = git(fixture.repo, 'rev-parse', 'main');
    await chord(driver, '1');
    await selectInGraph(mainCommit);

    await runFromPalette('review selected', 'review-selected-commit');
    await waitFor(driver, 'review-screen', 'the review of the selected commit');
    const changed = git(fixture.repo, 'diff-tree', '--no-commit-id', '--name-only', '-r', mainCommit).split('\n');
    await eventually(
      () => inPage(driver, `return [...document.querySelectorAll('[data-review-file]')].map((row) => row.dataset.path);`).then((r) => r.value),
      (paths) => JSON.stringify(paths) === JSON.stringify(changed),
      'the files git lists for the commit',
    );
    await shot(driver, 'palette-review-selected-commit.png');

    // In the review the graph's commit is not what is shown beside: the current branch is.
    assert.equal(git(fixture.repo, 'symbolic-ref', 'HEAD'), 'refs/heads/feature/x');
    assert.deepEqual(await compareThroughPicker('v1'), {
      a: { kind: 'revision', rev: 'refs/heads/feature/x', label: 'feature/x' },
      b: { kind: 'revision', rev: 'refs/tags/v1.0', label: 'v1.0' },
    });
  });

  test('every section of the settings page writes its value to settings.json', async () => {
    await chord(driver, ',');
    await waitFor(driver, 'settings-page');

    // Appearance.
    await chooseOption(driver, 'settings-theme', 'Nord');
    await press(driver, 'settings-file-icons');
    await typeInto(driver, 'settings-ui-font', '  Inter  ');
    await shot(driver, 'settings-appearance.png');

    // Discovery.
    await typeInto(driver, 'settings-max-depth', '40');
    assert.equal(await driver.findElement(byTestId('settings-max-depth')).getAttribute('value'), '32');
    await typeInto(driver, 'settings-max-depth', 'abc');
    assert.equal(await driver.findElement(byTestId('settings-max-depth')).getAttribute('value'), '32', 'a text without a number is refused');
    await typeInto(driver, 'settings-skip-folders', 'node_modules, ,dist ');
    assert.equal(await driver.findElement(byTestId('settings-skip-folders')).getAttribute('value'), 'node_modules, dist');

    // Git: a stand-in that prints a version is ready, /bin/false is refused, Detect finds git.
    // (Detect tries the program in use first, so the stand-in is cleared before.)
    await typeInto(driver, 'settings-git', `  ${fixture.standIn}  `);
    await eventually(() => gitLine(driver, 'textContent'), (t) => t === 'git version 2.99.1-standin', 'the stand-in version');
    // Clearing the field hands the back end the git of PATH again.
    const real = execFileSync('git', ['--version'], { encoding: 'utf8' }).trim();
    await typeInto(driver, 'settings-git', '');
    await eventually(() => gitLine(driver, 'textContent'), (t) => t === real, 'the git of PATH');
    await typeInto(driver, 'settings-git', '/bin/false');
    await eventually(() => stateOfGit(driver), (s) => s === 'error', '/bin/false refused');
    await press(driver, 'settings-git-detect');
    await eventually(() => gitLine(driver, 'textContent'), (t) => t === real, 'the version git reports');

    // Terminal and editor.
    await typeInto(driver, 'settings-editor', 'codium {path}');
    assert.equal(await driver.findElement(byTestId('settings-editor-line')).getAttribute('placeholder'), 'codium -g {path}:{line}');
    await typeInto(driver, 'settings-terminal', '   ');

    // Diff.
    await press(driver, 'settings-diff-whitespace');
    await press(driver, 'settings-diff-side-by-side');
    await chooseOption(driver, 'settings-tab-width', '8');
    await press(driver, 'settings-hide-tests');

    // Shortcuts: a plain key for a global action is refused, a chord is taken.
    await scrollTo(driver, '[data-shortcut-row="palette"]');
    await driver.findElement({ css: '[data-shortcut-row="palette"] [data-testid="shortcut-change"]' }).click();
    await driver.actions().sendKeys('x').perform();
    assert.equal(await driver.findElement(byTestId('shortcut-refusal')).getText(), 'A global shortcut needs a modifier.');
    await chordShift(driver, 'y');
    await gone(driver, 'shortcut-prompt');
    await scrollTo(driver, '[data-testid="settings-section-git"]', 0);
    await shot(driver, 'settings-git-diff.png');

    // Last: the window's zoom moves what the driver's clicks aim at.
    await chooseOption(driver, 'settings-zoom', '110%');

    await sleep(SETTLE_MS);
    const file = settingsFile();
    const detected = file.gitExecutable;
    assert.ok(detected === null || execFileSync(detected, ['--version'], { encoding: 'utf8' }).trim() === real, `detected ${detected}`);
    assert.deepEqual(
      {
        theme: file.theme,
        zoom: file.zoom,
        fileIcons: file.fileIcons,
        uiFont: file.uiFont,
        maxDepth: file.maxDepth,
        skipFolders: file.skipFolders,
        editorCommand: file.editorCommand,
        terminalCommand: file.terminalCommand,
        diffIgnoreWhitespace: file.diffIgnoreWhitespace,
        diffLayout: file.diffLayout,
        tabWidth: file.tabWidth,
        hideByDefault: file.hideByDefault,
        shortcuts: file.shortcuts,
      },
      {
        theme: 'nord',
        zoom: 110,
        fileIcons: false,
        uiFont: 'Inter',
        maxDepth: 32,
        skipFolders: ['node_modules', 'dist'],
        editorCommand: 'codium {path}',
        terminalCommand: undefined,
        diffIgnoreWhitespace: true,
        diffLayout: 'side-by-side',
        tabWidth: 8,
        hideByDefault: { generated: true, lockfiles: true, tests: true },
        shortcuts: { palette: 'shift+mod+y' },
      },
    );
  });

  test('after a restart the settings hold and the captured shortcut opens the palette', async () => {
    await driver.quit();
    driver = await openSession();
    await waitFor(driver, 'palette-trigger');
    const theme = await inPage(driver, 'return document.documentElement.dataset.theme;');
    assert.equal(theme.value, 'nord');
    await chord(driver, 'k');
    await sleep(300);
    assert.equal(await exists(driver, 'palette'), false, 'mod+k no longer opens the palette');
    await chordShift(driver, 'y');
    await waitFor(driver, 'palette', 'the palette on the captured keys');
  });
});
