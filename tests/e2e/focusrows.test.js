// The focused row is the selected row, followed by what it shows (a commit's
// hash, a project) when rows move under it: the home screen's projects as one
// is pinned, from the Projects section and from Recent, and the commit list as
// a reload brings rows above the selected commit (a commit made outside, a
// stash pushed from the sheet). After the move the keys act on the row that
// shows the focus: the arrows go on from it and Enter opens it. A sidebar row
// that git removes outside hands its selection to the row now at its place,
// and the row the list marks is the store's selection, also after Escape.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { closeOnFixture, closeOverlays, command, focusOf, graphFocus, openOnFixture, press, rowHoldsFocus, shiftF10, shot, showsExactly, value } from './focusing.js';
import { By } from 'selenium-webdriver';
import { commitFile, eventually, exists, fixtureRepository, git, gone, waitFor } from './support.js';

function makeFixture() {
  const { folder, root } = fixtureRepository('focusrows', 'app');
  for (let at = 1; at <= 6; at += 1) commitFile(root, 'notes.txt', `${at}\n`, `commit ${at}`);
  return { folder, root };
}

/** The graph's commit at `index` chosen by the keys from the selected row; answers its hash. */
async function chooseCommit(driver, index) {
  await closeOverlays(driver);
  if (!(await exists(driver, 'commit-rows'))) await command(driver, 'graph-focus');
  await waitFor(driver, 'graph-row');
  await value(driver, `document.querySelector('[data-testid="graph-row"][aria-selected="true"]').focus();`);
  await press(driver, Key.HOME, ...Array(index).fill(Key.ARROW_DOWN));
  const focus = await eventually(() => graphFocus(driver), (now) => now.row === index && now.selected, `commit ${index} chosen`);
  return focus.hash;
}

const commitCount = (driver) => value(driver, 'return window.__TALVORU_TEST__.graph.commits.length;');

/**
 * Once the graph holds more than `before` rows, commit `hash` is the focused and
 * the selected row at its new place (as many rows down as came), and Enter opens
 * it in the review.
 */
async function focusFollows(driver, hash, from, before, what) {
  const now = await eventually(() => commitCount(driver), (count) => count > before, `${what}: the rows that came`, 20_000);
  const index = from + now - before;
  const focus = await eventually(
    () => graphFocus(driver),
    (now) => !now.body && now.within && now.hash === hash,
    `${what}: the focus on the chosen commit`,
    20_000,
  );
  assert.equal(focus.row, index, `${what}: the chosen commit is row ${index} now`);
  assert.equal(focus.selected, true, `${what}: the focused row is the selected one`);
  await shot(driver, `focusrows-${what.replace(/[^a-z]+/gi, '-')}.png`);
  await press(driver, Key.ENTER);
  await eventually(
    () => value(driver, 'return window.__TALVORU_TEST__.review.target ?? null;'),
    (target) => target?.kind === 'commit' && target.hash === hash,
    `${what}: Enter reviews the focused commit`,
  );
  await command(driver, 'graph-focus');
}

const projectRows = {
  row: '[data-testid="project-row"]',
  name: { attributes: ['data-section'], text: '[data-testid="project-row-name"]' },
  selected: '[aria-selected="true"]',
  list: '[data-testid="project-list"]',
};

describe('the focused row follows the selected row as rows move', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openOnFixture(fixture);
  });
  after(() => closeOnFixture(driver, fixture));

  test('the commit list keeps the focus on the chosen commit as a commit made outside comes above it', async () => {
    const hash = await chooseCommit(driver, 2);
    const before = await commitCount(driver);
    commitFile(fixture.root, 'outside.txt', 'outside\n', 'made outside');
    await focusFollows(driver, hash, 2, before, 'a commit made outside');
  });

  test('the commit list keeps the focus on the chosen commit as a stash pushed from the sheet comes above it', async () => {
    fs.writeFileSync(path.join(fixture.root, 'notes.txt'), 'set aside\n');
    await waitFor(driver, 'working-tree-row', 'the working tree row');
    const hash = await chooseCommit(driver, 2);
    const before = await commitCount(driver);
    await command(driver, 'stashes');
    await waitFor(driver, 'stash-sheet');
    await eventually(() => value(driver, 'return document.activeElement?.dataset.testid ?? null;'), (id) => id === 'stash-message', 'the stash message focused');
    await press(driver, 'aside', Key.ENTER);
    await eventually(() => value(driver, 'return document.querySelectorAll(\'[data-testid="stash-row"]\').length;'), (rows) => rows === 1, 'the stash listed');
    await press(driver, Key.ESCAPE);
    assert.equal(git(fixture.root, 'stash', 'list').trim().split('\n').length, 1);
    // The stash's own commits come above the history, and the working tree row goes.
    await focusFollows(driver, hash, 2, before, 'a stash pushed from the sheet');
  });

  // Pinning puts the project into Pinned above; one pinned from Recent also leaves Recent.
  for (const [from, pinned, expected] of [
    ['Projects', 'projects:Cygnus', 'projects:Cygnus'],
    ['Recent', 'recent:Borealis', 'recent:Atlas'],
  ]) {
    test(`the home screen keeps the focused project the selected one as one is pinned from ${from}`, async () => {
      await closeOverlays(driver);
      await value(
        driver,
        `const projects = window.__TALVORU_TEST__.projects;
         for (const project of [...projects.projects]) await projects.remove(project.id);
         const made = {};
         for (const name of ['Atlas', 'Borealis', 'Cygnus', 'Draco']) made[name] = await projects.create(name, [args.root]);
         // Opened a second apart (openings are kept in whole seconds): Recent lists Borealis, then Atlas.
         await projects.open(made.Atlas.id);
         await new Promise((resolve) => setTimeout(resolve, 1100));
         await projects.open(made.Borealis.id);
         await projects.close();`,
        { root: fixture.root },
      );
      const rows = ['recent:Borealis', 'recent:Atlas', 'projects:Atlas', 'projects:Borealis', 'projects:Cygnus', 'projects:Draco'];
      await showsExactly(driver, projectRows, rows, 'the home screen');
      await value(driver, `document.querySelector('[data-testid="project-row"][tabindex="0"]').focus();`);
      await press(driver, Key.HOME, ...Array(rows.indexOf(pinned)).fill(Key.ARROW_DOWN));
      await eventually(() => focusOf(driver, projectRows, projectRows.list), (now) => now.row === pinned && now.selected, `${pinned} chosen`);
      await shiftF10(driver);
      await waitFor(driver, 'project-row-menu');
      await press(driver, Key.ENTER);
      const name = pinned.split(':')[1];
      await eventually(() => focusOf(driver, projectRows, 'body'), (now) => now.shown[0] === `pinned:${name}`, `${name} pinned`);
      const what = `pinned from ${from}`;
      const focus = await eventually(
        () => focusOf(driver, projectRows, projectRows.list),
        (now) => !now.body && now.row === expected,
        `${what}: the focus on ${expected}`,
      );
      assert.equal(focus.selected, true, `${what}: the focused row is the selected one (marked: ${focus.marked})`);
      assert.deepEqual(focus.marked, [expected]);
      // The arrows go on from the focused row, and Enter opens the project it shows.
      const left = focus.shown;
      const next = left[left.indexOf(expected) + 1];
      await press(driver, Key.ARROW_DOWN);
      await eventually(() => focusOf(driver, projectRows, projectRows.list), (now) => now.row === next && now.selected, `${what}: the arrow to ${next}`);
      await shot(driver, `focusrows-pinned-${from.toLowerCase()}.png`);
      await press(driver, Key.ENTER);
      await eventually(
        () => value(driver, 'return window.__TALVORU_TEST__.projects.active?.name ?? null;'),
        (active) => active === next.split(':')[1],
        `${what}: Enter opens ${next}`,
      );
    });
  }

  // Each sidebar list whose selection a store holds: its rows (made by git), the
  // row chosen and removed by git outside, and the store's selection as read
  // from the window (the worktrees screen's marked row, the graph's scope).
  const sideLists = () => {
    const { root, folder } = fixture;
    const scope = () => value(driver, 'return window.__TALVORU_TEST__.graph.filters.scope.name ?? null;');
    return [
      {
        panel: 'worktrees',
        rows: ['app', 'w1', 'w2', 'w3'],
        removed: 'w2',
        make(names) {
          for (const name of names.slice(1)) git(root, 'worktree', 'add', '--quiet', '-b', `wt-${name}`, path.join(folder, name), 'main');
        },
        removeOutside: (name) => git(root, 'worktree', 'remove', path.join(folder, name)),
        clear(names) {
          for (const name of names.slice(1)) {
            if (fs.existsSync(path.join(folder, name))) git(root, 'worktree', 'remove', path.join(folder, name));
            git(root, 'branch', '-D', `wt-${name}`);
          }
        },
        async show() {
          if (!(await exists(driver, 'worktrees-screen'))) await command(driver, 'show-worktrees');
          await waitFor(driver, 'worktree-row');
        },
        stored: () =>
          value(
            driver,
            `const row = document.querySelector('[data-testid="worktree-row"][aria-selected="true"]');
             return row ? row.dataset.path.split('/').pop() : null;`,
          ),
      },
      {
        panel: 'local',
        rows: ['b1', 'b2', 'b3', 'main'],
        removed: 'b1',
        make: (names) => names.filter((name) => name !== 'main').forEach((name) => git(root, 'branch', name, 'main')),
        removeOutside: (name) => git(root, 'branch', '-D', name),
        show: () => command(driver, 'graph-focus'),
        stored: scope,
      },
      {
        panel: 'tags',
        rows: ['t1', 't2', 't3'],
        removed: 't1',
        make: (names) => names.forEach((name) => git(root, 'tag', name, 'main')),
        removeOutside: (name) => git(root, 'tag', '-d', name),
        show: () => command(driver, 'graph-focus'),
        stored: scope,
      },
    ];
  };

  /** Chooses `list.removed` in its panel, removes it with git and checks the row after it: marked, focused and the store's. */
  async function removedOutside(list) {
    const { removed } = list;
    const expected = list.rows[list.rows.indexOf(removed) + 1];
    const what = `${list.panel}: ${removed} removed outside`;
    const kind = {
      row: `[data-testid="sidebar-panel-${list.panel}"] [data-testid="side-row"]`,
      name: { text: '[data-testid="side-row-name"]' },
      selected: '[aria-selected="true"]',
      list: `[data-testid="sidebar-panel-${list.panel}"] [role="listbox"]`,
    };
    await closeOverlays(driver);
    list.make(list.rows);
    await list.show();
    if (!(await exists(driver, `sidebar-panel-${list.panel}`))) await driver.findElement(By.css(`[data-testid="sidebar-button-${list.panel}"]`)).click();
    await showsExactly(driver, kind, list.rows, `${what}: the rows shown`);
    await driver.findElement(By.xpath(`//*[@data-testid="sidebar-panel-${list.panel}"]//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${removed}"]]`)).click();
    await eventually(list.stored, (stored) => stored === removed, `${what}: ${removed} chosen`);
    list.removeOutside(removed);
    const left = list.rows.filter((name) => name !== removed);
    await showsExactly(driver, kind, left, `${what}: the row gone`);
    await eventually(list.stored, (stored) => stored === expected, `${what}: the store selects ${expected}`);
    await rowHoldsFocus(driver, { ...kind, arrows: false }, expected, left, what);
    await shot(driver, `focusrows-removed-outside-${list.panel}.png`);
    await press(driver, Key.ESCAPE);
    await gone(driver, `sidebar-panel-${list.panel}`);
    assert.equal(await list.stored(), expected, `${what}: the store's selection after Escape`);
  }

  test('a sidebar row removed by git outside: the row at its place is the marked, focused and stored selection, also after Escape', async () => {
    const failed = [];
    for (const list of sideLists()) {
      try {
        await removedOutside(list);
      } catch (error) {
        failed.push(error.message);
      } finally {
        list.clear?.(list.rows);
      }
    }
    assert.deepEqual(failed, []);
  });
});
