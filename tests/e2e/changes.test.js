// The changes screen as a person uses it on a repository made by git:
// the lists against `git status`, staging and unstaging files, hunks and
// lines with the mouse and the keys, discarding after a question, commits
// with amend and sign-off, changes made outside the program, conflicts, and
// opening files in the configured editor and terminal.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, diffSelectionOffers, eventually, exists, fileTextWhileWritten, fixtureRepository, git, gone, openByDrop, openContextMenu, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

const numbered = (count, name) => Array.from({ length: count }, (_, at) => `${name} ${at + 1}`);
const text = (lines) => `${lines.join('\n')}\n`;
const replaced = (lines, changes) => lines.map((line, at) => changes[at + 1] ?? line);

// a.txt and d.txt change at both ends (two hunks each); b.txt gains three lines; c.txt one.
const base = { a: numbered(30, 'alpha'), b: numbered(3, 'beta'), c: ['gamma'], d: numbered(30, 'delta') };
const edited = {
  a: replaced(base.a, { 2: 'alpha 2 changed', 28: 'alpha 28 changed' }),
  b: [...base.b, 'beta new 1', 'beta new 2', 'beta new 3'],
  c: ['gamma changed'],
  d: replaced(base.d, { 3: 'delta 3 changed', 27: 'delta 27 changed' }),
};

function makeFixture() {
  const { folder, root } = fixtureRepository('changes');
  for (const [name, lines] of Object.entries(base)) fs.writeFileSync(path.join(root, `${name}.txt`), text(lines));
  git(root, 'add', '.');
  git(root, 'commit', '--quiet', '-m', 'first');
  for (const [name, lines] of Object.entries(edited)) fs.writeFileSync(path.join(root, `${name}.txt`), text(lines));
  fs.writeFileSync(path.join(root, 'new.txt'), 'untracked\n');
  // The stand-in editor and terminal: they record their arguments, one call a line.
  const marker = path.join(folder, 'opened.txt');
  const recorder = path.join(folder, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { folder, root, marker, recorder };
}

/** The three lists as `git status --porcelain=v2` names them. */
function gitLists(root) {
  const lists = { conflicts: [], unstaged: [], staged: [] };
  for (const line of git(root, 'status', '--porcelain=v2', '--untracked-files=all').split('\n')) {
    if (line === '') continue;
    if (line.startsWith('? ')) lists.unstaged.push(line.slice(2));
    else if (line.startsWith('u ')) {
      const file = line.split(' ').slice(10).join(' ');
      lists.conflicts.push(file);
      lists.unstaged.push(file);
    } else if (line.startsWith('1 ') || line.startsWith('2 ')) {
      const fields = line.split(' ');
      const xy = fields[1];
      const file = fields.slice(line.startsWith('1 ') ? 8 : 9).join(' ').split('\t')[0];
      if (xy[0] !== '.') lists.staged.push(file);
      if (xy[1] !== '.') lists.unstaged.push(file);
    }
  }
  for (const list of Object.values(lists)) list.sort();
  return lists;
}

async function shownLists(driver) {
  const result = await inPage(driver, `
    const out = { conflicts: [], unstaged: [], staged: [] };
    for (const row of document.querySelectorAll('[data-change-row]')) out[row.dataset.list].push(row.dataset.path);
    for (const list of Object.values(out)) list.sort();
    return out;`);
  return result.value;
}

const row = (driver, list, file) => driver.findElement(By.css(`[data-change-row][data-list="${list}"][data-path="${file}"]`));
const indexText = (root, file) => git(root, 'show', `:${file}`);
const diskText = (root, file) => fs.readFileSync(path.join(root, file), 'utf8');
/** Waits for the index entry of `file` to read `expected`: the lists can look the same before a line write lands. */
const indexBecomes = (root, file, expected, what) => eventually(() => indexText(root, file), (now) => now === expected, what);

/** Waits until the screen's lists equal what git reports, and no write or reload runs. */
async function listsMatchGit(driver, root, what) {
  await eventually(
    async () => ({ shown: await shownLists(driver), git: gitLists(root) }),
    ({ shown, git: fromGit }) => ['conflicts', 'unstaged', 'staged'].every((list) => JSON.stringify(shown[list]) === JSON.stringify(fromGit[list])),
    what,
  );
}

async function selectFile(driver, list, file) {
  await (await row(driver, list, file)).click();
  await eventually(
    () => inPage(driver, `return document.querySelector('[data-testid="changes-viewer"] [data-testid="diff-path"]')?.textContent ?? '';`).then((r) => r.value),
    (shown) => shown.includes(file),
    `the viewer showing ${file}`,
  );
}

/** Clicks the diff row whose text is `line` (a changed line of the shown file). */
async function clickLine(driver, line, modifier) {
  const found = await inPage(driver, `
    const target = [...document.querySelectorAll('[data-testid="changes-viewer"] .diff-rows__row[data-row-kind="line"]')]
      .find((element) => element.querySelector('[data-testid="diff-text"]')?.textContent === args.line);
    if (!target) return false;
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: args.shift }));
    return true;`, { line, shift: modifier === 'shift' });
  assert.equal(found.value, true, `a diff row reading ${line}`);
}

async function hunkButton(driver, testId, index) {
  const buttons = await driver.findElements(By.css(`[data-testid="changes-viewer"] [data-testid="${testId}"]`));
  return buttons[index];
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const file = path.join(shotsFolder(), name);
  fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

async function typeInto(driver, testId, value) {
  const field = await driver.findElement(byTestId(testId));
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (value) await field.sendKeys(value);
  return field;
}

describe('the changes screen', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({
      editorCommand: `${fixture.recorder} editor {path}`,
      editorLineCommand: `${fixture.recorder} editor-at {path} {line}`,
      terminalCommand: `${fixture.recorder} terminal {path}`,
    });
    driver = await openSession();
    // A folder dropped on the window opens it, as the shell reports a drop.
    await openByDrop(driver, fixture.root);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
    await eventually(() => exists(driver, 'changes-screen'), Boolean, 'the changes screen');
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('the lists are the unstaged and staged files git reports', async () => {
    await listsMatchGit(driver, fixture.root, 'the first lists');
    assert.deepEqual((await shownLists(driver)).unstaged, ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'new.txt']);
    assert.equal(await driver.findElement(byTestId('changes-unstaged-count')).getText(), '5');
  });

  test("a file's row menu shows its history in the graph; a new file has none", async () => {
    const menuOf = (file) => openContextMenu(driver, `[data-change-row][data-list="unstaged"][data-path="${file}"]`, 'changes-row-menu', file);
    await menuOf('new.txt');
    assert.equal(await exists(driver, 'changes-menu-history'), false, 'no history for a file git does not track');
    await driver.findElement(byTestId('changes-row-menu')).sendKeys(Key.ESCAPE);
    await eventually(() => exists(driver, 'changes-row-menu'), (open) => !open, 'the menu closed');

    await menuOf('a.txt');
    await driver.findElement(byTestId('changes-menu-history')).click();
    const expected = git(fixture.root, 'log', '--format=%H', '--', 'a.txt').trim().split('\n');
    const history = async () =>
      (
        await inPage(driver, `const graph = window.__TALVORU_TEST__.graph;
          return { streaming: graph.streaming, hashes: graph.commits.heldRows().map((row) => row.hash),
            path: document.querySelector('[data-testid="graph-path"]')?.textContent.trim() ?? '' };`)
      ).value;
    const shown = await eventually(history, (now) => !now.streaming && now.path === 'a.txt' && now.hashes.length === expected.length, 'the history of a.txt in the graph');
    assert.deepEqual(shown.hashes, expected);

    await driver.findElement(byTestId('graph-clear-filters')).click();
    await eventually(() => exists(driver, 'graph-clear-filters'), (shown) => !shown, 'the filters cleared');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
    await eventually(() => exists(driver, 'changes-screen'), Boolean, 'the changes screen again');
  });

  test('a whole file stages and unstages with the keys and with the mouse', async () => {
    await selectFile(driver, 'unstaged', 'c.txt');
    await driver.actions().sendKeys('s').perform();
    await listsMatchGit(driver, fixture.root, 'c.txt staged by s');
    assert.equal(git(fixture.root, 'diff', '--cached', '--name-only'), 'c.txt\n');

    await selectFile(driver, 'staged', 'c.txt');
    await driver.actions().sendKeys('u').perform();
    await listsMatchGit(driver, fixture.root, 'c.txt unstaged by u');
    assert.equal(git(fixture.root, 'diff', '--cached', '--name-only'), '');

    // The row menu by the mouse, then the section button.
    await driver.actions().contextClick(await row(driver, 'unstaged', 'new.txt')).perform();
    await driver.findElement(byTestId('changes-menu-stage')).click();
    await listsMatchGit(driver, fixture.root, 'new.txt staged from the row menu');
    assert.equal(git(fixture.root, 'diff', '--cached', '--name-status'), 'A\tnew.txt\n');
    await driver.findElement(byTestId('changes-unstage-all')).click();
    await listsMatchGit(driver, fixture.root, 'everything unstaged');
    assert.equal(git(fixture.root, 'diff', '--cached', '--name-only'), '');
  });

  test('one hunk stages alone, and two chosen lines stage alone, by mouse and by keys', async () => {
    await selectFile(driver, 'unstaged', 'a.txt');
    await (await hunkButton(driver, 'changes-hunk-apply', 0)).click();
    await indexBecomes(fixture.root, 'a.txt', text(replaced(base.a, { 2: 'alpha 2 changed' })), 'the index entry of a.txt');
    await listsMatchGit(driver, fixture.root, 'a.txt partly staged');

    await selectFile(driver, 'unstaged', 'b.txt');
    await clickLine(driver, 'beta new 1');
    await clickLine(driver, 'beta new 3');
    const apply = await hunkButton(driver, 'changes-hunk-apply', 0);
    assert.equal(await apply.getText(), 'Stage lines');
    assert.equal(await driver.findElement(byTestId('changes-selected-lines')).getText(), '2 lines selected');
    await apply.click();
    await indexBecomes(fixture.root, 'b.txt', text([...base.b, 'beta new 1', 'beta new 3']), 'the index entry of b.txt');
    await listsMatchGit(driver, fixture.root, 'two lines of b.txt staged');

    // Unstage b.txt whole from the staged list, then choose lines with the keys: arrows move, space chooses, s stages.
    await selectFile(driver, 'staged', 'b.txt');
    await driver.actions().sendKeys('u').perform();
    await indexBecomes(fixture.root, 'b.txt', text(base.b), 'the index entry of b.txt');
    await listsMatchGit(driver, fixture.root, 'b.txt unstaged');
    await selectFile(driver, 'unstaged', 'b.txt');
    // The same path on the other side: wait for the unstaged diff before typing into it.
    await eventually(async () => (await hunkButton(driver, 'changes-hunk-apply', 0))?.getText(), (label) => label === 'Stage hunk', 'the unstaged diff of b.txt');
    await inPage(driver, `document.querySelector('[data-testid="changes-viewer"] [data-testid="diff-body"]').focus();`);
    // The first arrow lands on the first changed line in sight, the next ones move down from it.
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ARROW_DOWN, ' ', Key.ARROW_DOWN, ' ').perform();
    await eventually(
      () => driver.findElements(byTestId('changes-selected-lines')).then(async (found) => (found[0] ? found[0].getText() : '')),
      (shown) => shown === '2 lines selected',
      'two lines chosen by the keys',
    );
    await driver.actions().sendKeys('s').perform();
    await indexBecomes(fixture.root, 'b.txt', text([...base.b, 'beta new 2', 'beta new 3']), 'the index entry of b.txt');
    await listsMatchGit(driver, fixture.root, 'two lines staged by the keys');

    // The staged hunk of a.txt unstages from the staged list.
    await selectFile(driver, 'staged', 'a.txt');
    await (await hunkButton(driver, 'changes-hunk-apply', 0)).click();
    await indexBecomes(fixture.root, 'a.txt', text(base.a), 'the index entry of a.txt');
    await listsMatchGit(driver, fixture.root, 'a.txt unstaged');
  });

  test('a drag over a line selects its text, not the line: the line menu copies it and Ctrl+F looks for it', async () => {
    await selectFile(driver, 'unstaged', 'c.txt');
    const viewer = '[data-testid="changes-viewer"]';
    const offers = await diffSelectionOffers(driver, viewer, 'gamma changed', 6, 13, () => shot(driver, 'changes-text-selection.png'));
    assert.deepEqual(offers, {
      selected: 'changed',
      items: ['CopyCtrl C', 'Open in editor at line 1', 'Copy path', 'File history'],
      copied: 'changed',
      query: 'changed',
    });
    // The drags chose no line to stage; a click on the line still does.
    assert.equal(await exists(driver, 'changes-selected-lines'), false);
    await clickLine(driver, 'gamma changed');
    assert.equal(await driver.findElement(byTestId('changes-selected-lines')).getText(), '1 line selected');
    await clickLine(driver, 'gamma changed');
    await eventually(() => exists(driver, 'changes-selected-lines'), (shown) => !shown, 'the line unchosen');
  });

  test("the line menu closed by Escape, opened by Shift+F10 or a right click, leaves the line cursor's keys working", async () => {
    await selectFile(driver, 'unstaged', 'd.txt');
    const body = '[data-testid="changes-viewer"] [data-testid="diff-body"]';
    const cursorRow = () =>
      inPage(driver, `return document.querySelector('${body} [data-cursor="true"]')?.closest('[data-row-index]')?.dataset.rowIndex ?? null;`).then((r) =>
        r.value === null ? null : Number(r.value),
      );
    const bodyFocused = () => inPage(driver, `return document.activeElement === document.querySelector('${body}');`).then((r) => r.value);
    await inPage(driver, `document.querySelector('${body}').focus();`);
    await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
    let at = await eventually(cursorRow, (row) => row !== null, 'the cursor on a changed line');
    for (const how of ['Shift+F10', 'a right click']) {
      if (how === 'Shift+F10') await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
      else {
        // The file's row holds the focus, as after a click in the list; the menu still hands it to the body.
        await inPage(driver, `document.querySelector('[data-change-row][data-list="unstaged"][data-path="d.txt"]').focus();`);
        await openContextMenu(driver, `${body} [data-row-index="${at}"]`, 'line-menu-copy-path', 'the line menu of the cursor row');
      }
      await waitFor(driver, 'line-menu-copy-path', `the line menu by ${how}`);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await gone(driver, 'line-menu-copy-path');
      assert.equal(await bodyFocused(), true, `after ${how} and Escape the diff's body holds the focus`);
      await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
      const before = at;
      at = await eventually(cursorRow, (row) => row !== null && row > before, `after ${how} and Escape, ArrowDown moves the cursor on from row ${before}`);
    }
    await shot(driver, 'changes-line-menu-escape.png');
    // Escape in the body takes the cursor away.
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(cursorRow, (row) => row === null, 'the cursor gone');
  });

  test('discarding asks first; a confirmed hunk discard changes the file by exactly that hunk', async () => {
    await selectFile(driver, 'unstaged', 'new.txt');
    await driver.actions().sendKeys(Key.BACK_SPACE).perform();
    await eventually(() => exists(driver, 'discard-dialog'), Boolean, 'the discard question');
    const question = await driver.findElement(byTestId('discard-dialog')).getText();
    assert.match(question, /new\.txt will be deleted\. Discarded changes cannot be recovered\./);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await eventually(() => exists(driver, 'discard-dialog'), (open) => !open, 'the question closed');
    assert.equal(diskText(fixture.root, 'new.txt'), 'untracked\n');

    await selectFile(driver, 'unstaged', 'd.txt');
    await (await hunkButton(driver, 'changes-hunk-discard', 0)).click();
    await eventually(() => exists(driver, 'discard-dialog'), Boolean, 'the hunk question');
    assert.equal(diskText(fixture.root, 'd.txt'), text(edited.d), 'nothing changes before confirming');
    await driver.findElement(By.css('[data-testid="discard-dialog"] [data-testid="dialog-confirm"]')).click();
    await eventually(() => fileTextWhileWritten(fixture.root, 'd.txt'), (now) => now === text(replaced(base.d, { 27: 'delta 27 changed' })), 'd.txt after the discard');
    await listsMatchGit(driver, fixture.root, 'the lists after the discard');
  });

  test('commits with the keys, amends with sign-off, and warns past 72 characters', async () => {
    await driver.findElement(byTestId('changes-stage-all')).click();
    await listsMatchGit(driver, fixture.root, 'everything staged');

    const long = 'x'.repeat(73);
    await typeInto(driver, 'commit-subject', long);
    assert.equal(await driver.findElement(byTestId('commit-subject-over')).getText(), '73 of 72 characters');
    const subject = await typeInto(driver, 'commit-subject', 'change the fixture files');
    assert.equal(await exists(driver, 'commit-subject-over'), false);
    await driver.findElement(byTestId('commit-body')).sendKeys('why it changed');
    await subject.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await eventually(() => git(fixture.root, 'log', '-1', '--format=%B'), (body) => body === 'change the fixture files\n\nwhy it changed\n\n', 'the commit');
    await listsMatchGit(driver, fixture.root, 'the lists after the commit');
    assert.equal(await driver.findElement(byTestId('commit-subject')).getAttribute('value'), '');
    const count = git(fixture.root, 'rev-list', '--count', 'HEAD');

    // Amend fills the box with the last message; sign-off adds the trailer.
    await driver.findElement(byTestId('commit-amend')).click();
    await eventually(
      () => driver.findElement(byTestId('commit-subject')).getAttribute('value'),
      (value) => value === 'change the fixture files',
      'the amended message offered',
    );
    const author = await inPage(driver, `return document.querySelector('[data-testid="commit-author"]')?.textContent.trim() ?? null;`);
    assert.match(author.value, /^Amends [0-9a-f]{7} · Fixture User$/);
    await shot(driver, 'changes-amend.png');
    await typeInto(driver, 'commit-subject', 'change the fixture files again');
    await driver.findElement(byTestId('commit-signoff')).click();
    await driver.findElement(byTestId('commit-submit')).click();
    const identity = git(fixture.root, 'log', '-1', '--format=%cn <%ce>').trim();
    await eventually(
      () => git(fixture.root, 'log', '-1', '--format=%B'),
      (body) => body === `change the fixture files again\n\nwhy it changed\n\nSigned-off-by: ${identity}\n\n`,
      'the amended commit',
    );
    assert.equal(git(fixture.root, 'rev-list', '--count', 'HEAD'), count, 'amend replaces the commit');
  });

  test('changes made outside the program show by themselves', async () => {
    const started = Date.now();
    fs.writeFileSync(path.join(fixture.root, 'outside.txt'), 'written elsewhere\n');
    await eventually(() => shownLists(driver), (lists) => lists.unstaged.includes('outside.txt'), 'a file written outside');
    console.log(`e2e: a file written outside showed after ${Date.now() - started} ms`);

    // Three hundred files at once reload the whole list.
    fs.mkdirSync(path.join(fixture.root, 'many'));
    for (let i = 0; i < 300; i++) fs.writeFileSync(path.join(fixture.root, 'many', `f${i}.txt`), `${i}\n`);
    await listsMatchGit(driver, fixture.root, '300 new files');

    // A .gitignore change reaches every path it now hides.
    fs.writeFileSync(path.join(fixture.root, '.gitignore'), 'many/\n');
    await listsMatchGit(driver, fixture.root, 'the ignored folder gone');
    assert.equal((await shownLists(driver)).unstaged.some((file) => file.startsWith('many/')), false);
    await shot(driver, 'changes-screen.png');
  });

  test('a find match in a generated file opens it past its guard', async () => {
    fs.mkdirSync(path.join(fixture.root, 'web'), { recursive: true });
    fs.writeFileSync(path.join(fixture.root, 'web/bundle.min.js'), 'var first=1;\nvar needle=2;\n');
    await eventually(() => shownLists(driver), (lists) => lists.unstaged.includes('web/bundle.min.js'), 'the generated file listed');
    await selectFile(driver, 'unstaged', 'outside.txt');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    // Enter steps to the first match after the shown file.
    await (await driver.findElement(byTestId('find-field'))).sendKeys('needle=2', Key.ENTER);
    const viewer = () =>
      inPage(driver, `
        const viewer = document.querySelector('[data-testid="changes-viewer"]');
        return { path: viewer.querySelector('[data-testid="diff-path"]')?.textContent ?? '', guard: !!viewer.querySelector('[data-testid="diff-guard"]'),
          rows: viewer.querySelectorAll('[data-testid="diff-line"]').length };`).then((r) => r.value);
    await eventually(viewer, (now) => now.path.includes('bundle.min.js') && !now.guard && now.rows > 0, 'the generated file drawn, not guarded');
    await driver.findElement(byTestId('find-close')).click();
    fs.rmSync(path.join(fixture.root, 'web'), { recursive: true, force: true });
    await eventually(() => shownLists(driver), (lists) => !lists.unstaged.includes('web/bundle.min.js'), 'the generated file gone');
  });

  test('files open in the configured editor at their line, and a conflict in the terminal', async () => {
    await selectFile(driver, 'unstaged', 'outside.txt');
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    await eventually(() => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8') : ''), (recorded) => recorded !== '', 'the editor started');
    assert.equal(fs.readFileSync(fixture.marker, 'utf8'), `editor-at ${path.join(fixture.root, 'outside.txt')} 1\n`);

    // A merge that stops on a conflict: the conflicts list equals git's unmerged paths.
    fs.rmSync(fixture.marker);
    git(fixture.root, 'add', '-A');
    git(fixture.root, 'commit', '--quiet', '-m', 'before the merge');
    git(fixture.root, 'checkout', '--quiet', '-b', 'side');
    fs.writeFileSync(path.join(fixture.root, 'c.txt'), 'gamma from side\n');
    git(fixture.root, 'commit', '--quiet', '-am', 'side');
    git(fixture.root, 'checkout', '--quiet', 'main');
    fs.writeFileSync(path.join(fixture.root, 'c.txt'), 'top\nsecond\ngamma from main\n');
    git(fixture.root, 'commit', '--quiet', '-am', 'main');
    assert.throws(() => git(fixture.root, 'merge', '--quiet', 'side'));
    await listsMatchGit(driver, fixture.root, 'the conflict listed');
    assert.deepEqual((await shownLists(driver)).conflicts, ['c.txt']);

    const conflictRow = '[data-change-row][data-list="conflicts"][data-path="c.txt"]';
    await openContextMenu(driver, conflictRow, 'changes-menu-editor', 'the conflict row of c.txt');
    await driver.findElement(byTestId('changes-menu-editor')).click();
    await eventually(() => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8') : ''), (recorded) => recorded !== '', 'the editor at the marker');
    const markerLine = diskText(fixture.root, 'c.txt').split('\n').findIndex((line) => line.startsWith('<<<<<<<')) + 1;
    assert.equal(fs.readFileSync(fixture.marker, 'utf8'), `editor-at ${path.join(fixture.root, 'c.txt')} ${markerLine}\n`);

    fs.rmSync(fixture.marker);
    await openContextMenu(driver, conflictRow, 'changes-menu-terminal', 'the conflict row of c.txt');
    await driver.findElement(byTestId('changes-menu-terminal')).click();
    await eventually(() => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8') : ''), (recorded) => recorded !== '', 'the terminal started');
    assert.equal(fs.readFileSync(fixture.marker, 'utf8'), `terminal ${fixture.root}\n`);
    await shot(driver, 'changes-conflict.png');
  });
});

describe('the changes screen with 20,000 changed files', () => {
  let driver;
  let folder;
  let root;

  before(async () => {
    folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-changes-big-')));
    root = path.join(folder, 'big');
    fs.mkdirSync(root);
    git(root, 'init', '--quiet', '--initial-branch=main');
    for (let d = 0; d < 100; d++) {
      fs.mkdirSync(path.join(root, `d${d}`));
      for (let f = 0; f < 200; f++) fs.writeFileSync(path.join(root, `d${d}`, `f${f}.txt`), `${d}/${f}\nsame\n`);
    }
    git(root, 'add', '.');
    git(root, 'commit', '--quiet', '-m', 'many files');
    for (let d = 0; d < 100; d++) for (let f = 0; f < 200; f++) fs.appendFileSync(path.join(root, `d${d}`, `f${f}.txt`), 'more\n');
    writeSettings(null);
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  test('the lists appear and a selected file shows its diff (figures printed)', async () => {
    await inPage(driver, `
      const emit = (payload) => window.__TALVORU_IPC__.invoke('plugin:event|emit', { event: 'drag-drop', payload });
      await emit({ type: 'drop', paths: [args.root], position: { x: 300, y: 300 } });`, { root });
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value),
      (shown) => shown === root,
      'the big repository open',
    );
    const started = Date.now();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
    await eventually(() => driver.findElements(By.css('[data-change-row]')), (found) => found.length > 0, 'the first rows', 60_000);
    console.log(`e2e: the first of 20,000 changed files listed ${Date.now() - started} ms after the screen was asked for`);
    await eventually(
      () => driver.findElements(byTestId('changes-unstaged-count')).then(async (found) => (found[0] ? found[0].getText() : '')),
      (count) => count.replace(/\D/g, '') === '20000',
      'all 20,000 files listed',
      60_000,
    );
    console.log(`e2e: all 20,000 changed files listed ${Date.now() - started} ms after the screen was asked for`);

    const shown = await inPage(driver, `
      const started = performance.now();
      const row = document.querySelector('[data-change-row][data-list="unstaged"][data-path="d50/f100.txt"]')
        ?? [...document.querySelectorAll('[data-change-row][data-list="unstaged"]')].at(-1);
      const path = row.dataset.path;
      row.click();
      for (;;) {
        await new Promise((r) => requestAnimationFrame(r));
        const text = document.querySelector('[data-testid="changes-viewer"] [data-testid="diff-text"]');
        const header = document.querySelector('[data-testid="changes-viewer"] [data-testid="diff-path"]')?.textContent ?? '';
        if (text && header.includes(path)) return { path, ms: performance.now() - started };
        if (performance.now() - started > 30000) throw new Error('no diff for ' + path);
      }`);
    assert.equal(shown.ok, true, JSON.stringify(shown));
    console.log(`e2e: selecting ${shown.value.path} among 20,000 showed its diff in ${Math.round(shown.value.ms)} ms`);
  });

  test('find searches the lines of every changed file, far from the one shown', async () => {
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    const field = await driver.findElement(byTestId('find-field'));
    await field.sendKeys('77/123');
    const count = () => driver.findElement(byTestId('find-count')).getText();
    await eventually(count, (text) => text === '1 match', 'the one match among 20,000 files', 60_000);
    await driver.actions().sendKeys(Key.F3).perform();
    await eventually(count, (text) => text === '1 of 1', 'F3 on the match');
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="changes-viewer"] [data-testid="diff-path"]')?.textContent ?? '';`).then((r) => r.value),
      (shown) => shown.includes('d77/f123.txt'),
      'the file of the match shown',
    );
    await shot(driver, 'changes-20000-find.png');
    await driver.findElement(byTestId('find-close')).click();
  });
});
