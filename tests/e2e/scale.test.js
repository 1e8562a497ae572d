// The window on a repository at a long-lived project's scale (20,000 tags, a
// commit carrying 50 of them, 8,000 files between two tags): the Tags panel
// opened by a click and filtered, the revision picker opened and typed into,
// and the diff base chosen from it put only the rows in view in the page, and
// the keys still reach the last row; the commit's badges stay readable; the
// diff base's first rows come with its first files, before the rest of them
// are taken in. The longest gap between two frames of each step is logged,
// not asserted: a busy machine stretches it without a fault.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { manyRefsRepository, tagName, HEAD_TAGS } from './manyRefs.js';
import { openSession, pageValue } from './session.js';
import { byTestId, eventually, gone, waitFor, writeSettings } from './support.js';

const COMMITS = 20_000;
const FILES = 8_000;
const WAIT_MS = 60_000;
// What a list draws at most, whatever its length: the rows in view and a margin.
const DRAWN_AT_MOST = 200;

describe('a repository of 20,000 tags', () => {
  let driver;
  let value;
  let folder;

  const countOf = (selector) => value('return document.querySelectorAll(args.selector).length;', { selector });
  /** Starts recording the frames' timestamps anew. */
  const watchFrames = () =>
    value(`
      const frames = (window.__frames ??= { run: false });
      Object.assign(frames, { last: performance.now(), worst: 0, started: performance.now(), gaps: [] });
      if (frames.run) return;
      frames.run = true;
      const tick = (now) => {
        frames.worst = Math.max(frames.worst, now - frames.last);
        frames.gaps.push([now, now - frames.last]);
        frames.last = now;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);`);
  /** Logs the longest gap between frames since `watchFrames`, and the time to `shownAt` (page time) when given. */
  async function logFrames(step, shownAt = null) {
    const frames = await value('return window.__frames;');
    const shown = shownAt === null ? '' : `, rows shown after ${(shownAt - frames.started).toFixed(0)} ms`;
    console.log(`${step}: longest gap between frames ${frames.worst.toFixed(0)} ms${shown}`);
  }
  /** The page time at which `selector` first matches, polled each frame. */
  const shownAt = (selector) =>
    value(
      `return await new Promise((resolve) => {
         const check = () => (document.querySelector(args.selector) ? resolve(performance.now()) : requestAnimationFrame(check));
         check();
       });`,
      { selector },
    );
  /** `shownAt`, with the number in the element of test id `count` in that frame. */
  const countWhenShown = (selector, count) =>
    value(
      `return await new Promise((resolve) => {
         const check = () => {
           if (!document.querySelector(args.selector)) return requestAnimationFrame(check);
           const text = document.querySelector('[data-testid="' + args.count + '"]')?.textContent ?? '';
           resolve([performance.now(), Number(text.replace(/\\D/g, ''))]);
         };
         check();
       });`,
      { selector, count },
    );

  before(async () => {
    folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-scale-')));
    const root = manyRefsRepository(path.join(folder, 'repo'), { commits: COMMITS, files: FILES });
    writeSettings({ branchSort: 'recent' });
    driver = await openSession();
    value = pageValue(driver);
    await driver.manage().setTimeouts({ script: WAIT_MS });
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1440, height: 900 });
    await value('await window.__TALVORU_TEST__.projects.openPath(args.root);', { root });
    await eventually(
      () => value('const t = window.__TALVORU_TEST__; return [t.graph.commits.length, t.repo.refs.length];'),
      ([rows, refs]) => rows > 0 && refs > COMMITS + HEAD_TAGS,
      'the history and its references',
      WAIT_MS,
    );
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });

  test('the commit of 50 tags shows its first badges whole and the count of the rest', async () => {
    const head = await value('return window.__TALVORU_TEST__.graph.commits.heldRows()[0].hash;');
    const row = `[data-testid="commit-rows"] [data-hash="${head}"]`;
    await eventually(() => countOf(row), (n) => n === 1, 'the HEAD row');
    const badges = await value(
      `const row = document.querySelector(args.row);
       return {
         shown: [...row.querySelectorAll('[data-testid="ref-badge"]')].map((badge) => {
           const label = badge.querySelector('.ref-badge__label');
           return { text: label.textContent.trim(), width: label.clientWidth, needs: label.scrollWidth };
         }),
         more: row.querySelector('[data-testid="ref-badge-more"]')?.textContent.trim() ?? null,
       };`,
      { row },
    );
    // main, the tag of its own commit and the 50 of the release.
    const all = HEAD_TAGS + 2;
    assert.ok(badges.shown.length >= 2, JSON.stringify(badges));
    assert.equal(badges.shown[0].text, 'main');
    for (const badge of badges.shown) assert.ok(badge.width >= badge.needs && badge.width > 10, `the badge ${badge.text} whole: ${JSON.stringify(badge)}`);
    assert.equal(badges.more, `+${all - badges.shown.length}`);
  });

  test('the Tags panel draws the rows in view, filters, and takes the keys to its last row', async () => {
    const rows = '[data-testid="sidebar-panel-tags"] [data-testid="side-row"]';
    await watchFrames();
    await driver.findElement(byTestId('sidebar-button-tags')).click();
    const at = await shownAt(rows);
    await logFrames('Tags panel opened', at);
    await eventually(() => value('return document.querySelector(\'[data-testid="sidebar-count"]\').textContent.trim();'), (text) => text.replace(/\D/g, '') === String(COMMITS + HEAD_TAGS), 'the count of every tag');
    const drawn = await countOf(rows);
    assert.ok(drawn > 5 && drawn < DRAWN_AT_MOST, `${drawn} rows drawn of ${COMMITS + HEAD_TAGS}`);

    await watchFrames();
    const filter = await driver.findElement(byTestId('sidebar-filter'));
    // v8.2.12349 down to v8.2.12340, then v8.2.1234: newest first.
    const kept = [...Array.from({ length: 10 }, (_, at) => tagName(12349 - at)), tagName(1234)];
    await filter.sendKeys('v8.2.1234');
    await eventually(
      () => value('return [...document.querySelectorAll(args.rows)].map((row) => row.textContent.trim());', { rows }),
      (names) => JSON.stringify(names) === JSON.stringify(kept),
      'the tags that hold v8.2.1234',
    );
    await logFrames('Tags panel filtered');
    await filter.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE, 'v8.2');
    await eventually(() => countOf(rows), (n) => n > 5 && n < DRAWN_AT_MOST, 'the filtered list drawn in part');
    await filter.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await eventually(() => countOf(rows), (n) => n > 5 && n < DRAWN_AT_MOST, 'the whole list drawn in part');
    await driver.findElement({ css: `${rows}[tabindex="0"]` }).click();
    // End focuses the last row, the oldest tag (newest first), far below the rows drawn at first; Home the first again.
    const focused = () =>
      value(`const row = document.activeElement?.closest('[data-index]');
        return row ? [Number(row.dataset.index), row.textContent.trim()] : null;`);
    await driver.actions().sendKeys(Key.END).perform();
    await eventually(focused, (row) => row?.[0] === COMMITS + HEAD_TAGS - 1 && row[1] === tagName(0), 'the last tag focused');
    await driver.actions().sendKeys(Key.ARROW_UP).perform();
    await eventually(focused, (row) => row?.[1] === tagName(1), 'the tag above it focused');
    await driver.actions().sendKeys(Key.HOME).perform();
    await eventually(focused, (row) => row?.[0] === 0, 'the first tag focused');

    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'sidebar-panel-tags');
    // The first tag scoped the graph: its walk is in before the next step's frames count.
    await eventually(() => value('return window.__TALVORU_TEST__.graph.matches;'), (n) => n >= 2000, 'the scoped history', WAIT_MS);
  });

  test('the revision picker draws the rows in view and answers typing; the 8,000-file diff base arrives in view', async () => {
    const rows = '[data-testid="picker-row"]';
    await watchFrames();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('d').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'picker', 'the picker after diff-from');
    await logFrames('picker opened', await shownAt(rows));
    const drawn = await countOf(rows);
    assert.ok(drawn > 5 && drawn < DRAWN_AT_MOST, `${drawn} picker rows drawn of ${COMMITS + HEAD_TAGS + 1}`);

    const input = await driver.findElement(byTestId('picker-input'));
    await driver.actions().sendKeys(Key.END).perform();
    await eventually(
      () => value('return document.querySelector(\'[data-testid="picker-row"][aria-selected="true"]\')?.dataset.key ?? null;'),
      (key) => key?.startsWith('commit:'),
      'End on the last recent commit',
    );

    await watchFrames();
    const base = tagName(0);
    await input.sendKeys(base);
    await eventually(
      () => value('return [...document.querySelectorAll(args.rows)].map((row) => row.dataset.key);', { rows }),
      (keys) => keys.length === 1 && keys[0] === `tag:refs/tags/${base}`,
      `the one tag ${base}`,
    );
    await logFrames('picker typed into');

    await watchFrames();
    await input.sendKeys(Key.ENTER);
    await gone(driver, 'picker');
    const files = '[data-review-file]';
    const [at, listedFirst] = await countWhenShown(files, 'review-files-count');
    await eventually(
      () => value('return document.querySelector(\'[data-testid="review-files-count"]\')?.textContent.replace(/\\D/g, "") ?? null;'),
      (count) => count === String(FILES + 1),
      'every file of the diff base listed',
      WAIT_MS,
    );
    await logFrames(`diff base ${base} chosen (${FILES + 1} files)`, at);
    console.log(`  first rows drawn with ${listedFirst} files listed`);
    // The rows come with the first instalments, not after the whole burst of them has been taken in.
    assert.ok(listedFirst > 0 && listedFirst < FILES + 1, `the first rows drawn with ${listedFirst} of ${FILES + 1} files listed`);
    const drawnFiles = await countOf(files);
    assert.ok(drawnFiles > 5 && drawnFiles < DRAWN_AT_MOST, `${drawnFiles} file rows drawn of ${FILES + 1}`);
    await (await driver.findElement(byTestId('view-button-graph'))).click();
  });
});
