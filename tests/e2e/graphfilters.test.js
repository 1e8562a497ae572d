// The graph's filter bar in the real window: the path popover opened from a
// "Path" button half under the bar's right fade stays open while the bar
// scrolls its anchor clear, a scroll elsewhere still closes it, "Clear
// filters" leaves the focus in the graph, and a scope whose tag or branch is
// deleted falls back to all branches.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession, pageValue } from './session.js';
import { byTestId, eventually, exists, fixtureRepository, git, gone, openByDrop, openContextMenu, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

// An author whose name takes the author select's whole width: chosen, it pushes "Path" under the right fade at 1440x900.
const longName = 'Maximiliana Fernández-Oyarzábal';

/** 80 commits by two authors in turn, a tag v1.0 and a branch topic on older commits. */
function makeFixture() {
  const { folder, root } = fixtureRepository('graphfilters');
  const people = [
    [longName, 'max@example.com'],
    ['Bo Chen', 'bo@example.com'],
  ];
  for (let at = 0; at < 80; at += 1) {
    fs.writeFileSync(path.join(root, 'notes.txt'), `${at}\n`);
    git(root, 'add', 'notes.txt');
    const [name, email] = people[at % 2];
    execFileSync('git', ['commit', '--quiet', '-m', `Change ${at}`], { cwd: root, env: { ...process.env, GIT_AUTHOR_NAME: name, GIT_AUTHOR_EMAIL: email } });
  }
  git(root, 'tag', 'v1.0', 'HEAD~40');
  git(root, 'branch', 'topic', 'HEAD~20');
  return { folder, root };
}

describe('the graph filter bar', () => {
  let driver;
  let page;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({ locale: 'en' });
    driver = await openSession();
    page = pageValue(driver);
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1440, height: 900 });
    await eventually(() => page('return [innerWidth, innerHeight];'), ([width, height]) => width === 1440 && height === 900, 'the window at 1440x900');
    await openByDrop(driver, fixture.root);
    await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows === 80, 'the 80 rows');
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  const shot = async (name) => {
    await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
  };
  /** The focused element: its test id, or the test id of the nearest element around it that has one, or "body". */
  const focused = () =>
    page(`const active = document.activeElement;
      if (!active || active === document.body) return 'body';
      return active.closest('[data-testid]')?.dataset.testid ?? active.tagName;`);
  /** Where "Path" lies against the bar's row, and the popover with its field focused. */
  const pathState = () =>
    page(`const bar = document.querySelector('[data-testid="filter-bar-row"]');
      const row = bar.getBoundingClientRect();
      const button = document.querySelector('[data-testid="graph-path"]').getBoundingClientRect();
      const popover = document.querySelector('[data-testid="path-popover"]');
      const box = popover?.getBoundingClientRect();
      return {
        button: { left: button.left, right: button.right, top: button.top, bottom: button.bottom },
        underFade: bar.dataset.fadeEnd === 'true' && button.right > row.right - 24,
        open: popover !== null,
        fieldFocused: document.activeElement?.matches('[data-testid="path-popover-input"]') ?? false,
        // The popover hangs below the button wherever the bar scrolled it.
        belowButton: box !== undefined && box.top >= button.bottom && Math.abs(box.left - button.left) < 40,
      };`);
  const startOfBar = () =>
    page(`document.activeElement?.blur();
      document.querySelector('[data-testid="filter-bar-row"]').scrollLeft = 0;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);

  /** Clicks the visible part of "Path", 8 px in from its left end, as a person does. */
  async function clickPath() {
    const { button } = await pathState();
    await driver
      .actions()
      .move({ x: Math.round(button.left + 8), y: Math.round((button.top + button.bottom) / 2) })
      .click()
      .perform();
  }

  test('the path popover opened under the right fade stays open, its field focused, until a scroll elsewhere', async () => {
    await page('window.__TALVORU_TEST__.graph.setAuthor(args.name);', { name: longName });
    await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows === 40, 'the 40 rows of the author');
    await waitFor(driver, 'graph-clear-filters');

    // The bar scrolls the focused button clear of the fade: that scroll is not one outside the popover.
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      await startOfBar();
      assert.equal((await pathState()).underFade, true, 'the author pushes "Path" under the right fade');
      await clickPath();
      await sleep(500);
      const state = await pathState();
      if (attempt === 1) await shot('graphfilters-path-popover.png');
      assert.deepEqual(
        { open: state.open, fieldFocused: state.fieldFocused, belowButton: state.belowButton, underFade: state.underFade },
        { open: true, fieldFocused: true, belowButton: true, underFade: false },
        `try ${attempt}: the popover 500 ms after the click: ${JSON.stringify(state)}`,
      );
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await gone(driver, 'path-popover');
      assert.equal(await focused(), 'graph-path', 'Escape gives the focus back to "Path"');
    }

    // A scroll elsewhere closes it: the commit list's, or the bar's own under the wheel (back towards its start).
    for (const [what, testId, wheel] of [
      ['the commit list', 'commit-rows', 120],
      ['the filter bar', 'filter-bar-row', -120],
    ]) {
      await startOfBar();
      await clickPath();
      await eventually(pathState, (state) => state.open && state.fieldFocused, 'the popover open');
      await sleep(300);
      const target = await driver.findElement(byTestId(testId));
      await driver.actions().scroll(0, 0, 0, wheel, target).perform();
      await gone(driver, 'path-popover', 5000).catch(async (error) => {
        await shot(`graphfilters-scroll-${testId}-failed.png`);
        throw new Error(`a scroll of ${what} left the popover open: ${error.message}`);
      });
    }
    await startOfBar();
  });

  test('"Clear filters" leaves the focus in the graph, from the bar and from the empty list', async () => {
    for (const [what, filter, clear] of [
      ['the bar', `window.__TALVORU_TEST__.graph.setAuthor('Bo Chen');`, 'graph-clear-filters'],
      ['the empty list', `window.__TALVORU_TEST__.graph.setText('no such commit');`, 'graph-empty-clear'],
    ]) {
      await page(filter);
      await waitFor(driver, clear);
      await driver.findElement(byTestId(clear)).click();
      await gone(driver, clear);
      await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows === 80, 'all rows again');
      await sleep(300);
      const now = await focused();
      assert.ok(['commit-rows', 'filter-bar'].includes(now) || now.startsWith('graph-'), `after "Clear filters" in ${what} the focus is on ${now}`);
      await driver.actions().sendKeys(Key.ARROW_DOWN).perform();
      await eventually(() => page('return window.__TALVORU_TEST__.graph.selectedIndex;'), (index) => index === 1, `ArrowDown after clearing in ${what} moves the selection`);
      await page('window.__TALVORU_TEST__.graph.select(0);');
    }
  });

  test('a scope whose tag or branch is deleted falls back to all branches', async () => {
    const scopeLabel = () => page(`return document.querySelector('[data-testid="graph-scope"] .select__label')?.textContent.trim() ?? null;`);
    for (const [name, fullName, remove] of [
      // The tag from its badge's menu, as a person deletes it in the window.
      [
        'v1.0',
        'refs/tags/v1.0',
        async () => {
          await openContextMenu(driver, '[data-testid="commit-rows"] [data-ref="refs/tags/v1.0"]', 'ref-menu', 'the badge of v1.0');
          await driver.findElement(byTestId('ref-menu-delete')).click();
          await waitFor(driver, 'tag-delete-dialog');
          await driver.findElement(By.css('[data-testid="tag-delete-dialog"] [data-testid="dialog-confirm"]')).click();
        },
      ],
      // The branch by git outside the window.
      ['topic', 'refs/heads/topic', () => git(fixture.root, 'branch', '-D', 'topic')],
    ]) {
      await page('window.__TALVORU_TEST__.graph.setScope({ kind: "ref", name: args.name, fullName: args.fullName });', { name, fullName });
      await eventually(scopeLabel, (label) => label === name, `the scope ${name}`);
      await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows < 80, `the rows of ${name}`);
      await remove();
      await eventually(scopeLabel, (label) => label === 'All branches', `the scope after ${name} went`).catch(async (error) => {
        await shot(`graphfilters-scope-${name}-failed.png`);
        throw error;
      });
      await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows === 80, `all rows after ${name} went`);
      assert.equal(await exists(driver, 'graph-walk-error'), false, `no walk error after ${name} went`);
      await shot(`graphfilters-scope-${name}-deleted.png`);
    }
  });
});
