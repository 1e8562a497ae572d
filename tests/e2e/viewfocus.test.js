// Whenever a main view appears the frame moves the focus into it, however it
// was opened (its keys, the palette, the top bar, a control of another screen)
// and from whichever view: onto its list's selected row (the graph's commits,
// the review's files, the changes, the worktrees, a comparison's commits, a
// project's repositories, the settings' fields), once that list has rows, never onto another part of the
// screen. A key then acts there: j moves on from the focused row, and the focus
// goes with it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { chord, closeOnFixture, closeOverlays, command, focusOf, openOnFixture, press, shot, value } from './focusing.js';
import { byTestId, commitFile, eventually, fixtureRepository, git, identify, waitFor } from './support.js';

// Two files changed in every commit and in the working tree, a branch with commits
// of its own to compare with, and a linked worktree.
function makeFixture() {
  const { folder, root } = fixtureRepository('viewfocus', 'app');
  for (let at = 1; at <= 4; at += 1) {
    for (const name of ['a', 'b']) fs.writeFileSync(path.join(root, `${name}.txt`), `${name} ${at}\n`);
    git(root, 'add', '-A');
    git(root, 'commit', '--quiet', '-m', `commit ${at}`);
  }
  git(root, 'switch', '--quiet', '-c', 'topic', 'main~2');
  for (let at = 1; at <= 2; at += 1) commitFile(root, 'topic.txt', `${at}\n`, `topic ${at}`);
  git(root, 'switch', '--quiet', 'main');
  git(root, 'worktree', 'add', '--quiet', '-b', 'wt-w1', path.join(folder, 'w1'), 'main');
  fs.writeFileSync(path.join(root, 'a.txt'), 'a changed\n');
  fs.writeFileSync(path.join(root, 'b.txt'), 'b changed\n');
  return { folder, root };
}

// Each main view's list: its rows, named by their attributes or a text, and
// whether the focus lands on a row marked selected (a comparison, and the worktrees
// with none chosen yet, focus their first row and mark it at the first key).
const lists = {
  graph: { screen: 'commit-rows', row: '[data-testid="graph-row"]', name: { attribute: 'data-index' }, selected: '[aria-selected="true"]', list: '[data-testid="commit-rows"]' },
  review: {
    screen: 'review-screen',
    row: '[data-testid="review-file-list"] [data-row-index] .tree-row:not([aria-expanded])',
    name: { text: '[data-testid="tree-row-name"]' },
    selected: '[aria-selected="true"]',
    list: '[data-testid="review-file-list"]',
  },
  changes: { screen: 'changes-screen', row: '[data-change-row]', name: { attributes: ['data-list', 'data-path'] }, selected: '[aria-selected="true"]', list: '[data-testid="change-lists"]' },
  worktrees: { screen: 'worktrees-screen', row: '[data-testid="worktree-row"]', name: { attribute: 'data-path', after: '/' }, selected: '[aria-selected="true"]', landsSelected: false, list: '[data-testid="worktree-table"]' },
  compare: { screen: 'view-compare', row: '[data-testid="side-row"]', name: { attribute: 'data-hash' }, selected: '[aria-selected="true"]', landsSelected: false, list: '[data-testid="side-list"]' },
  // The overview's cursor is the focused row; its marks are the rows chosen for a bulk run.
  overview: { screen: 'overview-table', row: '[data-testid="member-row"]', name: { text: '[data-testid="member-name"]' }, list: '[data-testid="overview-table"]' },
  // The settings page has fields, none selected: j goes to the next one.
  settings: { screen: 'settings-page', row: 'input, button', name: { attributes: ['id', 'data-testid'] }, list: '[data-testid="settings-page"]' },
};
// The palette commands that show a view to start from.
const showView = { graph: 'graph-focus', review: 'review-focus', changes: 'changes-focus', settings: 'settings' };

describe('the focus moves into every main view as it appears', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openOnFixture(fixture);
  });
  after(() => closeOnFixture(driver, fixture));

  /** Runs a palette command by the keys: Ctrl+K, its name typed, Enter. */
  async function fromPalette(label) {
    await chord(driver, [Key.CONTROL], 'k');
    await waitFor(driver, 'palette');
    await press(driver, label);
    await eventually(
      () => value(driver, `return document.querySelector('[data-testid="palette-row"][aria-selected="true"]')?.textContent ?? '';`),
      (row) => row.includes(label),
      `${label} under the cursor`,
    );
    await press(driver, Key.ENTER);
  }
  const click = (testId) => driver.findElement(byTestId(testId)).click();

  // Each opener: the view it shows, how, and the view it starts from.
  const openers = [
    ['review', 'Ctrl+2', 'graph', () => chord(driver, [Key.CONTROL], '2')],
    ['review', 'the palette: Review working tree changes', 'graph', () => fromPalette('Review working tree changes')],
    ['review', 'the palette: Review working tree changes', 'changes', () => fromPalette('Review working tree changes')],
    ['review', 'the palette: Review the selected commit', 'graph', () => fromPalette('Review the selected commit')],
    ['review', "the top bar's Review", 'settings', () => click('view-button-review')],
    ['review', 'Enter on the selected commit', 'graph', async () => {
      await value(driver, `document.querySelector('[data-testid="graph-row"][aria-selected="true"]').focus();`);
      await press(driver, Key.ENTER);
    }],
    ['graph', 'Ctrl+1', 'review', () => chord(driver, [Key.CONTROL], '1')],
    ['graph', 'the palette: Show the graph', 'changes', () => fromPalette('Show the graph')],
    ['graph', "the top bar's Graph", 'settings', () => click('view-button-graph')],
    ['changes', 'Ctrl+3', 'graph', () => chord(driver, [Key.CONTROL], '3')],
    ['changes', 'the palette: Show changes', 'review', () => fromPalette('Show changes')],
    ['changes', "the top bar's Changes", 'settings', () => click('view-button-changes')],
    ['changes', "the graph's working tree row", 'graph', () => click('working-tree-row')],
    ['settings', 'Ctrl+,', 'graph', () => chord(driver, [Key.CONTROL], ',')],
    ['settings', "the top bar's Settings", 'review', () => click('view-button-settings')],
    ['worktrees', 'the palette: Show worktrees', 'graph', () => fromPalette('Show worktrees')],
    ['worktrees', "the Worktrees panel's Show worktrees", 'changes', async () => {
      await click('sidebar-button-worktrees');
      await waitFor(driver, 'sidebar-panel-worktrees');
      await click('sidebar-show-worktrees');
    }],
    ['compare', 'Shift+Ctrl+C and the picker', 'graph', async () => {
      await chord(driver, [Key.SHIFT, Key.CONTROL], 'c');
      await waitFor(driver, 'picker');
      await press(driver, 'topic');
      await eventually(
        () => value(driver, `return document.querySelector('[data-testid="picker-row"][aria-selected="true"]')?.dataset.key ?? '';`),
        (key) => key === 'branch:refs/heads/topic',
        'topic under the cursor',
      );
      await press(driver, Key.ENTER);
    }],
  ];

  /** Shows `view` by `open` from `from`: the focus lands on its list, and j (or k on the last row) moves on from there. */
  async function landsAndActs(view, opener, from, open) {
    const what = `${view} by ${opener} from ${from}`;
    const kind = lists[view];
    await closeOverlays(driver);
    await command(driver, showView[from]);
    await waitFor(driver, lists[from].screen, `${what}: ${from} shown first`);
    await eventually(() => focusOf(driver, lists[from], lists[from].list), (now) => now.within, `${what}: the focus in ${from} first`, 20_000);
    await open();
    await waitFor(driver, kind.screen, `${what}: shown`);
    const landed = await eventually(
      () => focusOf(driver, kind, kind.list),
      (now) => !now.body && now.within && now.row !== null && (!kind.selected || kind.landsSelected === false || now.selected),
      `${what}: the focus on a row of ${kind.list}`,
      20_000,
    );
    await shot(driver, `viewfocus-${view}-${opener.replace(/[^a-z0-9]+/gi, '-')}-from-${from}.png`);
    const at = landed.shown.indexOf(landed.row);
    const down = at < landed.shown.length - 1;
    await press(driver, down ? 'j' : 'k');
    await eventually(
      () => focusOf(driver, kind, kind.list),
      (now) =>
        now.within &&
        now.row !== null &&
        (kind.selected ? now.selected && (landed.selected ? now.row !== landed.row : true) : now.row !== landed.row),
      `${what}: ${down ? 'j' : 'k'} moves on from ${landed.row}, the focus with it`,
    );
    if (view === 'compare') await chord(driver, [Key.CONTROL], 'w');
  }

  // The overview's openers, in a project of two repositories.
  const projectOpeners = [
    ['overview', 'Ctrl+4', 'graph', () => chord(driver, [Key.CONTROL], '4')],
    ['overview', 'the palette: Show project overview', 'review', () => fromPalette('Show project overview')],
    ['overview', "the top bar's Project overview", 'settings', () => click('view-button-overview')],
  ];

  test('every opener of every main view: the focus lands on its list, and j acts there', async () => {
    const failed = [];
    const cases = [...openers, 'a project of two repositories', ...projectOpeners];
    for (const each of cases) {
      if (typeof each === 'string') {
        const other = path.join(fixture.folder, 'other');
        fs.mkdirSync(other);
        git(other, 'init', '--quiet', '--initial-branch=main');
        identify(other);
        commitFile(other, 'other.txt', 'other\n', 'other');
        await value(
          driver,
          `const projects = window.__TALVORU_TEST__.projects;
           const made = await projects.create('Pair', [args.root, args.other]);
           await projects.open(made.id);`,
          { root: fixture.root, other },
        );
        await waitFor(driver, 'graph-row');
        continue;
      }
      const [view, opener, from, open] = each;
      try {
        await landsAndActs(view, opener, from, open);
      } catch (error) {
        failed.push(error.message);
      }
    }
    assert.deepEqual(failed, []);
  });
});
