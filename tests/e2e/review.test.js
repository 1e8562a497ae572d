// The review screen as a person uses it on a commit of 60 files made by git
// (hand-written, generated, lock and test files): the file panel and its
// filters against `git show`, hunk and file marks with the progress, a note
// in Markdown that survives a restart, a working-tree file changed after its
// review, the j/k and n keys, the outline, the graph rail that moves between
// commits, a file's history in the graph, and screenshots.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, diffSelectionOffers, eventually, fixtureRepository, openContextMenu, shotsFolder, writeSettings } from './support.js';

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' });
const pad = (n) => String(n).padStart(2, '0');

/**
 * A module with two functions far apart, so a change to both makes two hunks
 * with a symbol each; the first hunk is taller than the pane, so n scrolls.
 */
function moduleText(n, version) {
  const filler = Array.from({ length: 30 }, (_, at) => `  const step${at} = ${at};`).join('\n');
  const body = Array.from({ length: 30 }, (_, at) => `  const part${at} = value + ${version * 100 + at};`).join('\n');
  return `export function first${n}(value: number): number {\n${body}\n  return value + ${version};\n}\n\n` +
    `export function middle${n}(): void {\n${filler}\n}\n\n` +
    `export function last${n}(value: number): number {\n  return value * ${version};\n}\n`;
}

function makeFixture() {
  const { folder, root } = fixtureRepository('review');
  fs.mkdirSync(path.join(root, 'src'));
  for (let n = 1; n <= 30; n += 1) fs.writeFileSync(path.join(root, `src/mod${pad(n)}.ts`), moduleText(n, 1));
  fs.writeFileSync(path.join(root, 'notes.txt'), 'one\ntwo\n');
  git(root, 'add', '.');
  git(root, 'commit', '--quiet', '-m', 'base');
  // The reviewed commit: 30 hand-written, 10 generated, 2 lock, 10 test and 8 document files.
  for (let n = 1; n <= 30; n += 1) fs.writeFileSync(path.join(root, `src/mod${pad(n)}.ts`), moduleText(n, 2));
  fs.mkdirSync(path.join(root, 'dist'));
  fs.mkdirSync(path.join(root, 'tests'));
  fs.mkdirSync(path.join(root, 'docs'));
  for (let n = 1; n <= 10; n += 1) fs.writeFileSync(path.join(root, `dist/chunk${pad(n)}.min.js`), `var a${n}=${n};\n`);
  fs.writeFileSync(path.join(root, 'package-lock.json'), '{\n  "lockfileVersion": 3\n}\n');
  fs.writeFileSync(path.join(root, 'yarn.lock'), '# yarn lockfile v1\n');
  for (let n = 1; n <= 10; n += 1) fs.writeFileSync(path.join(root, `tests/mod${pad(n)}.test.ts`), `import { first${n} } from '../src/mod${pad(n)}';\n`);
  for (let n = 1; n <= 8; n += 1) fs.writeFileSync(path.join(root, `docs/page${n}.md`), `# Page ${n}\n`);
  git(root, 'add', '.');
  git(root, 'commit', '--quiet', '-m', 'sixty files');
  // The editor: a script that writes down how it was started.
  const marker = path.join(folder, 'opened.txt');
  const recorder = path.join(folder, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { folder, root, marker, recorder };
}

/** What the editor script wrote down since the last call (waiting for it), and forgets it. */
async function editorStarted(marker) {
  const text = await eventually(() => (fs.existsSync(marker) ? fs.readFileSync(marker, 'utf8') : ''), (now) => now !== '', 'the editor started');
  fs.rmSync(marker);
  return text;
}

const value = async (driver, body, args) => {
  const result = await inPage(driver, body, args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

/** What the file panel lists (after the store's filters; all folders open). */
const listedPaths = (driver) =>
  value(driver, `
    const list = document.querySelector('[data-testid="review-file-list"]');
    if (!list) return [];
    const review = window.__TALVORU_TEST__.review;
    return review.files.filter((file) => !review.hiddenByFilters(file)).map((file) => file.path).sort();`);

const drawnRows = (driver) =>
  value(driver, `return [...document.querySelectorAll('[data-review-file]')].map((row) => ({
    path: row.dataset.path, reviewed: row.dataset.reviewed === 'true', changed: row.dataset.changed === 'true' }));`);

const progressText = (driver) => value(driver, `return document.querySelector('[data-testid="review-progress-text"]')?.textContent.trim() ?? '';`);
const selected = (driver) => value(driver, 'return window.__TALVORU_TEST__.review.selectedPath;');
const headerPath = (driver) => value(driver, `return document.querySelector('[data-testid="review-diff-path"]')?.textContent.replace(/\\s/g, '') ?? '';`);

async function selectFile(driver, file) {
  await eventually(
    () => value(driver, `
      const row = document.querySelector('[data-review-file][data-path="' + args.file + '"]');
      row?.click();
      return window.__TALVORU_TEST__.review.selectedPath;`, { file }),
    (shown) => shown === file,
    `${file} selected`,
  );
  await diffShown(driver, file);
}

/** Waits until the diff pane draws the rows of `file`. */
async function diffShown(driver, file) {
  await eventually(
    () => value(driver, `
      const pane = document.querySelector('[data-testid="review-diff"]');
      return { path: pane?.dataset.path ?? null, rows: pane?.querySelectorAll('.diff-rows__row').length ?? 0 };`),
    (shown) => shown.path === file && shown.rows > 0,
    `the diff of ${file}`,
  );
}

async function press(driver, ...keys) {
  await value(driver, 'document.activeElement?.blur?.();');
  await driver.actions().sendKeys(...keys).perform();
}

async function shot(driver, name) {
  await value(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

async function openReview(driver, root) {
  await value(driver, 'await window.__TALVORU_TEST__.projects.openPath(args.root);', { root });
  await eventually(() => value(driver, 'return window.__TALVORU_TEST__.graph.selectedCommit?.subject ?? null;'), (subject) => subject === 'sixty files', 'the commit selected');
  await (await driver.findElement(byTestId('view-button-review'))).click();
  await eventually(() => value(driver, 'return window.__TALVORU_TEST__.review.changeSet?.loading === false;'), Boolean, 'the change set loaded');
}

describe('the review screen', () => {
  let driver;
  let fixture;
  let shown;

  before(async () => {
    fixture = makeFixture();
    writeSettings({
      theme: 'dark',
      editorCommand: `${fixture.recorder} editor {path}`,
      editorLineCommand: `${fixture.recorder} editor-at {path} {line}`,
    });
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1500, height: 950 });
    await openReview(driver, fixture.root);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('the file panel lists the commit git shows, with generated and lock files hidden, and types in the rail', async () => {
    const all = git(fixture.root, 'show', '--name-only', '--format=', 'HEAD').trim().split('\n').sort();
    assert.equal(all.length, 60);
    const hidden = (file) => file.endsWith('.min.js') || file === 'package-lock.json' || file === 'yarn.lock';
    shown = all.filter((file) => !hidden(file));
    assert.deepEqual(await listedPaths(driver), shown);
    assert.equal(await driver.findElement(byTestId('review-files-count')).getText(), String(shown.length));
    const types = await value(driver, `return Object.fromEntries([...document.querySelectorAll('[data-testid="review-type-row"]')].map((row) => [row.dataset.type, row.lastElementChild.textContent]));`);
    assert.deepEqual(types, { typescript: '40', markdown: '8' });

    await (await driver.findElement(By.css('[data-testid="review-hide-tests"] input, [data-testid="review-hide-tests"]'))).click();
    await eventually(() => listedPaths(driver), (paths) => paths.length === 38 && !paths.some((file) => file.startsWith('tests/')), 'tests hidden');
    await (await driver.findElement(By.css('[data-testid="review-hide-tests"] input, [data-testid="review-hide-tests"]'))).click();
    await (await driver.findElement(By.css('[data-testid="review-hide-lockfiles"] input, [data-testid="review-hide-lockfiles"]'))).click();
    await eventually(() => listedPaths(driver), (paths) => paths.includes('package-lock.json') && paths.includes('yarn.lock') && paths.length === 50, 'lockfiles shown');
    await eventually(() => value(driver, `return document.querySelector('[data-testid="review-type-row"][data-type="lockfile"]')?.lastElementChild.textContent ?? null;`), (n) => n === '2', 'lockfiles counted');
    await (await driver.findElement(By.css('[data-testid="review-hide-lockfiles"] input, [data-testid="review-hide-lockfiles"]'))).click();
    await eventually(() => listedPaths(driver), (paths) => paths.length === shown.length, 'lockfiles hidden again');

    // A glob in the filter field narrows the list.
    await (await driver.findElement(byTestId('review-filter-toggle'))).click();
    await (await driver.findElement(By.css('[data-testid="review-filter"] input, input[data-testid="review-filter"]'))).sendKeys('docs/*.md');
    await eventually(() => value(driver, `return [...document.querySelectorAll('[data-review-file]')].map((row) => row.dataset.path);`), (paths) => paths.length === 8, 'the glob filter');
    await shot(driver, 'review-filtered.png');
    await (await driver.findElement(byTestId('review-filter-toggle'))).click();
    await eventually(() => drawnRows(driver), (rows) => rows.length > 8, 'the filter closed');
  });

  test('in the narrowest Files pane a generated file keeps its whole name: its word and statistics give way first', async () => {
    const hideGenerated = By.css('[data-testid="review-hide-generated"] input, [data-testid="review-hide-generated"]');
    await (await driver.findElement(hideGenerated)).click();
    await eventually(() => listedPaths(driver), (paths) => paths.includes('dist/chunk01.min.js'), 'generated shown');
    // Only the generated files, so theirs are the rows drawn.
    await (await driver.findElement(byTestId('review-filter-toggle'))).click();
    await (await driver.findElement(By.css('[data-testid="review-filter"] input, input[data-testid="review-filter"]'))).sendKeys('dist/*');
    const resizer = await driver.findElement(By.css('.review-layout__files + [data-testid="pane-resizer"]'));
    const narrowest = Number(await resizer.getAttribute('aria-valuemin'));
    while (Number(await resizer.getAttribute('aria-valuenow')) > narrowest) await resizer.sendKeys(Key.ARROW_LEFT);
    const row = () =>
      value(driver, `
        const row = document.querySelector('[data-review-file][data-path="dist/chunk01.min.js"]');
        if (!row) return null;
        const part = (id) => row.querySelector('[data-testid="' + id + '"]');
        const name = part('tree-row-name');
        // Compared unrounded: a name short of its text by a fraction of a pixel already ends in an ellipsis.
        const text = document.createRange();
        text.selectNodeContents(name);
        return {
          pane: Math.round(document.querySelector('.review-layout__files').getBoundingClientRect().width),
          nameWhole: text.getBoundingClientRect().width <= name.getBoundingClientRect().width + 0.01,
          wordShown: part('tree-row-generated').clientWidth,
          wordWhole: part('tree-row-generated').scrollWidth,
        };`);
    const narrow = await eventually(row, (now) => now?.pane === narrowest, 'the narrowest pane');
    await shot(driver, 'review-narrow-files.png');
    assert.ok(narrow.nameWhole, JSON.stringify(narrow));
    // The word gave way: without room for both, it is cut, not the name.
    assert.ok(narrow.wordShown < narrow.wordWhole, JSON.stringify(narrow));
    await driver.actions().doubleClick(resizer).perform();
    await (await driver.findElement(byTestId('review-filter-toggle'))).click();
    await (await driver.findElement(hideGenerated)).click();
    await eventually(() => listedPaths(driver), (paths) => paths.length === shown.length, 'generated hidden again');
  });

  test('marking hunks and files reviewed moves the progress', async () => {
    const total = shown.length;
    await eventually(() => progressText(driver), (text) => text === `0 of ${total} files reviewed`, 'no progress yet');
    await selectFile(driver, 'src/mod01.ts');
    // Two hunks, the second below the first: marking both marks the file.
    for (let at = 0; at < 2; at += 1) {
      await eventually(
        () => value(driver, `
          const pane = document.querySelector('[data-testid="review-diff"]');
          const body = pane.querySelector('[data-testid="diff-body"]');
          const open = [...pane.querySelectorAll('.hunk-row__toggle')].find((toggle) => toggle.textContent.includes('Mark reviewed'));
          if (open) {
            open.click();
            return true;
          }
          body.scrollTop = body.scrollHeight;
          return false;`),
        Boolean,
        `hunk ${at} toggled`,
      );
      await eventually(() => value(driver, `return window.__TALVORU_TEST__.review.marks.get('src/mod01.ts')?.size ?? 0;`), (size) => size >= at + 1, `hunk ${at} marked`);
    }
    await eventually(() => progressText(driver), (text) => text === `1 of ${total} files reviewed`, 'the file reviewed by its hunks');
    await selectFile(driver, 'src/mod02.ts');
    await press(driver, 'r');
    await eventually(() => progressText(driver), (text) => text === `2 of ${total} files reviewed`, 'the file reviewed by r');
    const rows = await drawnRows(driver);
    assert.deepEqual(rows.filter((row) => row.reviewed).map((row) => row.path).sort(), ['src/mod01.ts', 'src/mod02.ts']);
    await shot(driver, 'review-marked.png');
  });

  test('j and k walk the files, n walks the hunks, and the outline jumps to a symbol', async () => {
    await selectFile(driver, 'src/mod03.ts');
    await press(driver, 'j');
    await eventually(() => selected(driver), (file) => file === 'src/mod04.ts', 'j to the next file');
    await diffShown(driver, 'src/mod04.ts');
    assert.equal(await headerPath(driver), 'src/mod04.ts');
    await press(driver, 'k');
    await eventually(() => selected(driver), (file) => file === 'src/mod03.ts', 'k back');
    await diffShown(driver, 'src/mod03.ts');

    const scrollTop = () => value(driver, `return document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]').scrollTop;`);
    await value(driver, `document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]').scrollTop = 0;`);
    await press(driver, 'n');
    await eventually(scrollTop, (top) => top > 0, 'n to the second hunk');

    await eventually(
      () => value(driver, `
        if (!document.querySelector('[data-testid="review-outline"]')) document.querySelector('[data-testid="review-outline-toggle"]')?.click();
        return document.querySelectorAll('[data-testid="review-outline-item"]').length;`),
      (count) => count >= 2,
      'the outline of changed symbols',
    );
    await shot(driver, 'review-outline.png');
    const chosen = await value(driver, `
      const items = [...document.querySelectorAll('[data-testid="review-outline-item"]')];
      const item = items.find((entry) => entry.textContent.includes('last3'));
      item.click();
      return item.textContent.trim();`);
    assert.match(chosen, /last3/);
    await eventually(() => value(driver, `return document.querySelector('[data-testid="review-current-symbol"]')?.textContent ?? '';`), (text) => text === 'last3', 'the symbol named in the header');
    const inView = await value(driver, `
      const body = document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]');
      const box = body.getBoundingClientRect();
      return [...body.querySelectorAll('[data-testid="diff-text"]')]
        .filter((line) => line.textContent.trim() === 'return value * 2;')
        .some((line) => line.getBoundingClientRect().top >= box.top && line.getBoundingClientRect().bottom <= box.bottom);`);
    assert.equal(inView, true, 'the changed line of last3 in view');
  });

  test('a note is saved, shown as Markdown and kept over a restart', async () => {
    await selectFile(driver, 'src/mod05.ts');
    await (await driver.findElement(byTestId('review-add-note'))).click();
    const area = await driver.findElement(By.css('[data-testid="review-note-text"] textarea, textarea[data-testid="review-note-text"]'));
    await area.sendKeys('**Needs** a test for `first05`', Key.ENTER, Key.ENTER, '- the zero case');
    await (await driver.findElement(byTestId('review-note-save'))).click();
    const rendered = () => value(driver, `
      const body = document.querySelector('[data-testid="review-note"][data-path="src/mod05.ts"] [data-testid="review-note-body"]');
      return body ? { strong: body.querySelector('strong')?.textContent ?? null, code: body.querySelector('code')?.textContent ?? null, item: body.querySelector('li')?.textContent ?? null } : null;`);
    assert.deepEqual(await eventually(rendered, Boolean, 'the note shown'), { strong: 'Needs', code: 'first05', item: 'the zero case' });
    await shot(driver, 'review-note.png');

    await driver.quit();
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1500, height: 950 });
    await openReview(driver, fixture.root);
    assert.deepEqual(await eventually(rendered, Boolean, 'the note after a restart'), { strong: 'Needs', code: 'first05', item: 'the zero case' });
    await eventually(() => progressText(driver), (text) => text === `2 of ${shown.length} files reviewed`, 'the marks after a restart');
  });

  test('a working-tree file changed after its review shows as changed since review', async () => {
    fs.writeFileSync(path.join(fixture.root, 'notes.txt'), 'one\ntwo\nthree\n');
    await value(driver, "window.__TALVORU_TEST__.review.setTarget({ kind: 'worktree' });");
    await eventually(() => listedPaths(driver), (paths) => paths.length === 1 && paths[0] === 'notes.txt', 'the working tree change');
    assert.equal(git(fixture.root, 'diff', '--name-only').trim(), 'notes.txt');
    await diffShown(driver, 'notes.txt');
    await eventually(
      () => value(driver, `return document.querySelector('[data-testid="review-target"]')?.textContent.trim() ?? '';`),
      (text) => text === 'Working tree',
      'the target named',
    );
    await press(driver, 'r');
    await eventually(() => drawnRows(driver), (rows) => rows.length === 1 && rows[0].reviewed, 'notes.txt reviewed');

    fs.writeFileSync(path.join(fixture.root, 'notes.txt'), 'one\ntwo\nthree\nfour\n');
    await eventually(() => drawnRows(driver), (rows) => rows.length === 1 && rows[0].changed && !rows[0].reviewed, 'changed since review', 20_000);
    await eventually(() => value(driver, `return document.querySelector('[data-testid="review-changed-count"]')?.textContent.trim() ?? '';`), (text) => text === '1 changed since review', 'the rail counts it');
    await shot(driver, 'review-changed-since.png');

    // Reviewing it again stores the new pair of ids.
    await press(driver, 'r');
    await eventually(() => drawnRows(driver), (rows) => rows[0]?.reviewed === true, 'reviewed again');
    const blob = git(fixture.root, 'hash-object', 'notes.txt').trim();
    const mark = await value(driver, `return window.__TALVORU_TEST__.review.marks.get('notes.txt')?.get('') ?? null;`);
    assert.equal(mark, `${git(fixture.root, 'rev-parse', ':notes.txt').trim()}:${blob}`);
    await value(driver, 'window.__TALVORU_TEST__.review.setTarget(null);');
  });

  test('a commit chosen in the graph rail is reviewed, keeping the selected file it also holds', async () => {
    const base = git(fixture.root, 'rev-parse', 'HEAD~1').trim();
    const head = git(fixture.root, 'rev-parse', 'HEAD').trim();
    // A chosen target gives way to the commit chosen in the rail.
    await value(driver, "window.__TALVORU_TEST__.review.setTarget({ kind: 'worktree' });");
    await eventually(() => listedPaths(driver), (paths) => paths.length === 1 && paths[0] === 'notes.txt', 'the working tree shown');

    const railRow = async (hash) => driver.findElement(By.css(`[data-testid="graph-rail-row"][data-hash="${hash}"]`));
    assert.equal(await (await railRow(head)).getAttribute('aria-current'), 'true');
    await (await railRow(base)).click();
    const reviewed = () => value(driver, `
      const review = window.__TALVORU_TEST__.review;
      return { hash: review.target?.kind === 'commit' ? review.target.hash : null, loading: review.changeSet?.loading ?? true,
        files: review.files.map((file) => file.path).sort() };`);
    const shownBase = await eventually(reviewed, (now) => now.hash === base && !now.loading, 'the base commit reviewed');
    assert.deepEqual(shownBase.files, git(fixture.root, 'show', '--name-only', '--format=', base).trim().split('\n').sort());
    assert.equal(await value(driver, 'return window.__TALVORU_TEST__.graph.selectedCommit?.hash ?? null;'), base);
    await eventually(async () => (await railRow(base)).getAttribute('aria-current'), (current) => current === 'true', 'the rail marks it');
    await diffShown(driver, await eventually(() => selected(driver), Boolean, 'a file of the base commit selected'));
    await shot(driver, 'review-graph-rail.png');

    // Back to the commit of sixty files: the file selected in the base commit stays selected, as this one changed it too.
    await selectFile(driver, 'src/mod07.ts');
    await (await railRow(head)).click();
    await eventually(reviewed, (now) => now.hash === head && !now.loading && now.files.length === 60, 'the commit of sixty files again');
    assert.equal(await selected(driver), 'src/mod07.ts');
    await diffShown(driver, 'src/mod07.ts');
  });

  test('Shift+Ctrl+E opens the shown file in the editor at the line at the top; the line menu opens it at its row and offers its history', async () => {
    const file = 'src/mod02.ts';
    const full = path.join(fixture.root, file);
    // The whole file, so that unchanged lines far from the first change can be at the top.
    const wholeFile = await value(driver, 'const review = window.__TALVORU_TEST__.review; const was = review.wholeFile; review.setWholeFile(true); return was;');
    await selectFile(driver, file);
    const body = '[data-testid="review-diff"] [data-testid="diff-body"]';
    await eventually(() => value(driver, `return document.querySelector('[data-testid="review-diff"] [data-testid="diff-rows"]')?.dataset.unchanged ?? null;`), (state) => state === 'ready', 'the unchanged lines');
    // Scrolled down to a row of the new file: its number is the line at the top.
    const topLine = await eventually(
      () => value(driver, `
        const element = document.querySelector('${body}');
        const top = element.getBoundingClientRect().top + 1;
        const row = [...element.querySelectorAll('[data-row-index]')].find((each) => {
          const box = each.getBoundingClientRect();
          return box.top <= top && box.bottom > top;
        });
        const line = row?.querySelectorAll('.diff-line__number')[1]?.textContent.trim() ?? '';
        if (line === '') element.scrollTop = Math.max(element.scrollTop, 1200) + 20;
        return line;`),
      (line) => /^\d+$/.test(line),
      'a line of the new file at the top',
    );
    assert.ok(Number(topLine) > 10, `a line far from the first change (line 2): ${topLine}`);
    await driver.actions().keyDown(Key.SHIFT).keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).keyUp(Key.SHIFT).perform();
    assert.equal(await editorStarted(fixture.marker), `editor-at ${full} ${topLine}\n`);

    // The added line of last2: its new line number is the one the menu offers.
    const addedRow = await value(driver, `
      const row = [...document.querySelectorAll('${body} .diff-rows__row[data-row-kind="line"]')]
        .find((element) => element.querySelector('[data-testid="diff-line"]')?.dataset.kind === 'added' &&
          element.querySelector('[data-testid="diff-text"]')?.textContent.trim() === 'return value * 2;');
      return row ? { index: row.dataset.rowIndex, line: [...row.querySelectorAll('.diff-line__number')].at(-1).textContent.trim() } : null;`);
    assert.ok(addedRow, 'the added line of last2 drawn');
    await openContextMenu(driver, `${body} [data-row-index="${addedRow.index}"]`, 'line-menu-open-at-line', 'the added line');
    const items = await value(driver, 'return [...document.querySelectorAll(\'[role="menu"] [role="menuitem"]\')].map((item) => item.textContent.trim());');
    assert.deepEqual(items, [`Open in editor at line ${addedRow.line}`, 'Copy path', 'File history']);
    await shot(driver, 'review-line-menu.png');
    await (await driver.findElement(byTestId('line-menu-open-at-line'))).click();
    assert.equal(await editorStarted(fixture.marker), `editor-at ${full} ${addedRow.line}\n`);
    await value(driver, 'window.__TALVORU_TEST__.review.setWholeFile(args.wholeFile);', { wholeFile });
  });

  test('a drag over a line of the diff selects its text: the line menu copies it and Ctrl+F looks for it', async () => {
    await selectFile(driver, 'src/mod04.ts');
    const offers = await diffSelectionOffers(driver, '[data-testid="review-diff"]', '  const part0 = value + 200;', 8, 21, () => shot(driver, 'review-text-selection.png'));
    assert.equal(offers.selected, 'part0 = value');
    assert.deepEqual(offers.items.slice(0, 2), ['CopyCtrl C', 'Open in editor at line 2']);
    assert.equal(offers.copied, 'part0 = value');
    assert.equal(offers.query, 'part0 = value');
  });

  test('a find match in a generated file opens it past its guard', async () => {
    const hideGenerated = By.css('[data-testid="review-hide-generated"] input, [data-testid="review-hide-generated"]');
    await (await driver.findElement(hideGenerated)).click();
    await eventually(() => listedPaths(driver), (paths) => paths.includes('dist/chunk07.min.js'), 'generated shown');
    await selectFile(driver, 'src/mod01.ts');
    await value(driver, `document.querySelector('[data-review-file][data-path="src/mod01.ts"]').focus();`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    // Enter steps to the first match after the shown file.
    await (await driver.findElement(byTestId('find-field'))).sendKeys('var a7=7', Key.ENTER);
    await eventually(() => selected(driver), (now) => now === 'dist/chunk07.min.js', 'the match opened its file');
    await eventually(
      () => value(driver, `return { guard: !!document.querySelector('[data-testid="review-diff"] [data-testid="diff-guard"]'), rows: document.querySelectorAll('[data-testid="review-diff"] [data-testid="diff-line"]').length };`),
      (now) => !now.guard && now.rows > 0,
      'the generated file drawn, not guarded',
    );
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await (await driver.findElement(hideGenerated)).click();
    await eventually(() => listedPaths(driver), (paths) => paths.length === shown.length, 'generated hidden again');
  });

  test('the File icons switch of the settings shows and hides the icons of the file list', async () => {
    const icons = () => value(driver, 'return document.querySelectorAll(\'[data-review-file] [data-testid="tree-row-icon"]\').length;');
    assert.ok((await icons()) > 0, 'icons by default');
    for (const [on, shownIcons] of [[false, (count) => count === 0], [true, (count) => count > 0]]) {
      await (await driver.findElement(byTestId('view-button-settings'))).click();
      const toggle = await driver.wait(until.elementLocated(byTestId('settings-file-icons')), 10_000);
      await toggle.click();
      await eventually(() => toggle.getAttribute('aria-checked'), (checked) => checked === String(on), `the switch ${on ? 'on' : 'off'}`);
      await (await driver.findElement(byTestId('view-button-review'))).click();
      await eventually(icons, shownIcons, `the file list with icons ${on ? 'shown' : 'hidden'}`);
    }
  });

  test('"File history" shows the file\'s commits in the graph through its path filter', async () => {
    const file = 'docs/page3.md';
    await selectFile(driver, file);
    await value(driver, `
      const row = document.querySelector('[data-review-file][data-path="' + args.file + '"]');
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 10 }));`, { file });
    await (await driver.wait(until.elementLocated(byTestId('review-menu-history')), 10_000)).click();

    const expected = git(fixture.root, 'log', '--format=%H', '--', file).trim().split('\n');
    assert.equal(expected.length, 1);
    const history = () => value(driver, `
      const walk = window.__TALVORU_TEST__.graph;
      return { graph: !!document.querySelector('[data-testid="graph-focus"]'), streaming: walk.streaming,
        hashes: walk.commits.heldRows().map((row) => row.hash),
        drawn: [...document.querySelectorAll('[data-testid="graph-row-hash"]')].map((cell) => cell.textContent.trim()),
        path: document.querySelector('[data-testid="graph-path"]')?.textContent.trim() ?? '' };`);
    const shownHistory = await eventually(history, (now) => now.graph && !now.streaming && now.drawn.length === expected.length && now.path === file, 'the file history in the graph');
    assert.deepEqual(shownHistory.hashes, expected);
    assert.deepEqual(shownHistory.drawn, expected.map((hash) => hash.slice(0, 7)));
    await shot(driver, 'review-file-history.png');
  });
});
