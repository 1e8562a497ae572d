// Where the focus goes when a confirmation removes the row it was asked from,
// or the list that held it, in every list of the window whose rows a dialog or
// a menu removes: the stash and remotes sheets, the Tags and Branches panels,
// the worktrees screen, the home screen's projects, the clean-up and a
// project's members. Each removal takes the first, a middle, the last and the
// only row; the focus must stay in what remains (the row now at that place,
// else the list, the sheet, the panel or the screen, never the page's body),
// the focused row must be the one marked selected, the arrows must move from
// it, and Escape must still close the sheet or panel that is open.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { command, focusOf, graphHoldsFocus, positions, rowHoldsFocus, shiftF10, shot, showsExactly, shownNames, value } from './focusing.js';
import { openSession } from './session.js';
import { byTestId, commitFile, eventually, exists, fixtureRepository, git, gone, openByDrop, waitFor, writeSettings } from './support.js';

const confirmDialog = async (driver, testId) => {
  await waitFor(driver, testId);
  await driver.findElement(By.css(`[data-testid="${testId}"] [data-testid="dialog-confirm"]`)).click();
  await gone(driver, testId);
};

// A repository with a committed file the stashes change, on main.
function makeFixture() {
  const { folder, root } = fixtureRepository('focus', 'app');
  commitFile(root, 'notes.txt', 'base\n', 'base');
  // A branch with a commit of its own: never a clean-up candidate, it keeps the Branches panel's rows in place.
  git(root, 'switch', '--quiet', '-c', 'keep');
  commitFile(root, 'keep.txt', 'keep\n', 'keep work');
  git(root, 'switch', '--quiet', 'main');
  return { folder, root };
}

const localBranches = (root) => git(root, 'branch', '--format=%(refname:short)').split('\n').filter(Boolean);

/** Removes every linked worktree and its wt- branch. */
function clearWorktrees(root) {
  for (const line of git(root, 'worktree', 'list', '--porcelain').split('\n')) {
    const at = line.startsWith('worktree ') ? line.slice('worktree '.length) : null;
    if (at && at !== root) git(root, 'worktree', 'remove', '--force', at);
  }
  for (const branch of localBranches(root)) if (branch.startsWith('wt-')) git(root, 'branch', '-D', branch);
}

/**
 * The lists, each with how to make its rows with git (or the test hooks), show
 * them and remove one through its confirmation; `only` is what takes the focus
 * when the only row goes, or why that case cannot be.
 */
function listKinds(fixture) {
  const { root, folder } = fixture;
  return {
    stash: {
      row: '[data-testid="stash-row"]',
      name: { text: '[data-testid="stash-text"]', after: ': ' },
      // The sheet's list has no selection of its own: its one focus stop is the row it marks.
      selected: '[tabindex="0"]',
      list: '[data-testid="stash-sheet"] ul',
      only: '[data-testid="stash-sheet"]',
      closes: 'stash-sheet',
      async setUp(driver, names) {
        git(root, 'stash', 'clear');
        for (const name of [...names].reverse()) {
          fs.writeFileSync(path.join(root, 'notes.txt'), `${name}\n`);
          git(root, 'stash', 'push', '--quiet', '-m', name);
        }
        await command(driver, 'stashes');
        await waitFor(driver, 'stash-sheet');
      },
      async remove(driver, name) {
        await driver.findElement(By.xpath(`//*[@data-testid="stash-row"][.//*[@data-testid="stash-text" and contains(text(), ": ${name}")]]//*[@data-testid="stash-drop"]`)).click();
        await confirmDialog(driver, 'stash-drop-dialog');
      },
    },
    remotes: {
      row: '[data-testid="remote-row"]',
      name: { attribute: 'data-remote' },
      selected: '[tabindex="0"]',
      list: '[data-testid="remotes-sheet"] ul',
      only: '[data-testid="remotes-sheet"]',
      closes: 'remotes-sheet',
      async setUp(driver, names) {
        for (const remote of git(root, 'remote').split('\n').filter(Boolean)) git(root, 'remote', 'remove', remote);
        for (const name of names) git(root, 'remote', 'add', name, `https://git.example.invalid/${name}.git`);
        await command(driver, 'remotes');
        await waitFor(driver, 'remotes-sheet');
      },
      async remove(driver, name) {
        await driver.findElement(By.css(`[data-remote="${name}"] [data-testid="remote-remove"]`)).click();
        await confirmDialog(driver, 'remove-remote-dialog');
      },
    },
    tags: panelKind('tags', 'tag-delete-dialog', {
      async setUp(driver, names) {
        for (const tag of git(root, 'tag').split('\n').filter(Boolean)) git(root, 'tag', '-d', tag);
        for (const name of names) git(root, 'tag', name, 'main');
        await openPanel(driver, 'tags');
      },
    }),
    branches: panelKind('local', 'branch-delete-dialog', {
      only: null,
      onlyWhy: 'the checked-out branch cannot be deleted, so a deletable branch never stands alone',
      async setUp(driver, names) {
        clearWorktrees(root);
        for (const branch of localBranches(root)) if (!['main', 'keep'].includes(branch)) git(root, 'branch', '-D', branch);
        for (const name of names) if (!['main', 'keep'].includes(name)) git(root, 'branch', name, 'main');
        await openPanel(driver, 'local');
      },
    }),
    worktrees: {
      row: '[data-testid="worktree-row"]',
      name: { attribute: 'data-path', after: '/' },
      selected: '[aria-selected="true"]',
      list: '[data-testid="worktree-table"]',
      only: '[data-testid="worktrees-screen"]',
      closes: null,
      async setUp(driver, names) {
        clearWorktrees(root);
        for (const name of names) {
          if (name !== path.basename(root)) git(root, 'worktree', 'add', '--quiet', '-b', `wt-${name}`, path.join(folder, name), 'main');
        }
        if (!(await exists(driver, 'worktrees-screen'))) await command(driver, 'show-worktrees');
        await waitFor(driver, 'worktrees-screen');
      },
      async remove(driver, name) {
        await driver.findElement(By.css(`[data-testid="worktree-row"][data-path="${path.join(folder, name)}"] [data-testid="worktree-remove"]`)).click();
        await confirmDialog(driver, 'worktree-prompt');
      },
    },
  };
}

/** A sidebar panel's list of references (`panel`), whose rows go by their menu's Delete and the dialog `dialog`. */
const panelKind = (panel, dialog, own) => ({
  row: `[data-testid="sidebar-panel-${panel}"] [data-testid="side-row"]`,
  name: { text: '[data-testid="side-row-name"]' },
  selected: '[aria-selected="true"]',
  list: `[data-testid="sidebar-panel-${panel}"] [role="listbox"]`,
  only: `[data-testid="sidebar-panel-${panel}"]`,
  closes: `sidebar-panel-${panel}`,
  // By the keys, as a person without the mouse: the row chosen, its menu, Delete…, confirmed.
  async remove(driver, name) {
    await pickSideRow(driver, panel, name);
    await shiftF10(driver);
    await waitFor(driver, 'ref-menu-delete');
    await driver.findElement(byTestId('ref-menu-delete')).click();
    await confirmDialog(driver, dialog);
  },
  ...own,
});

async function openPanel(driver, panel) {
  if (!(await exists(driver, `sidebar-panel-${panel}`))) await driver.findElement(byTestId(`sidebar-button-${panel}`)).click();
  await waitFor(driver, `sidebar-panel-${panel}`);
}

/** Chooses a row of a sidebar panel with a click, and waits for the graph to follow it. */
async function pickSideRow(driver, panel, name) {
  await driver.findElement(By.xpath(`//*[@data-testid="sidebar-panel-${panel}"]//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${name}"]]`)).click();
  await eventually(
    () => value(driver, 'return window.__TALVORU_TEST__.graph.filters.scope.name ?? null;'),
    (scoped) => scoped === name,
    `the graph scoped to ${name}`,
  );
}

/**
 * Removes `removed` from a list showing `rows` and checks where the focus went: the
 * row now at its place (the next, else the one before) marked selected, else `only`;
 * then that an arrow moves from it and Escape closes what is open.
 */
async function checkRemoval(driver, kind, { place, rows, removed, left = rows.filter((name) => name !== removed) }, label) {
  const what = `${label}, ${place} (${removed} of ${rows.join(', ')})`;
  await value(driver, 'window.__TALVORU_TEST__.toasts.clear();');
  await kind.setUp(driver, rows);
  await showsExactly(driver, kind, rows, `${what}: the rows shown`);
  await kind.remove(driver, removed);
  await showsExactly(driver, kind, left, `${what}: the row removed`);
  const at = rows.indexOf(removed);
  const expected = left.length === 0 ? null : (rows[at + 1] ?? rows[at - 1]);
  if (kind.closes && !(await exists(driver, kind.closes))) assert.fail(`${what}: ${kind.closes} closed by the removal`);
  if (expected === null) {
    await eventually(
      () => focusOf(driver, kind, kind.only),
      (now) => !now.body && now.within && now.row === null,
      `${what}: the focus on ${kind.only}`,
    );
  } else {
    await rowHoldsFocus(driver, kind, expected, left, what);
  }
  await shot(driver, `focus-${label}-${place}.png`);
  if (kind.closes) {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, kind.closes);
  }
}

describe('the focus after a confirmation removes its row', () => {
  let driver;
  let fixture;
  let kinds;

  before(async () => {
    fixture = makeFixture();
    writeSettings({ branchSort: 'name' });
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1440, height: 900 });
    kinds = listKinds(fixture);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test("home screen: Remove project… → Delete project keeps the focus on the projects' list, else the screen", async () => {
    const projects = {
      row: '[data-testid="project-row"]',
      name: { text: '[data-testid="project-row-name"]' },
      selected: '[aria-selected="true"]',
      list: '[data-testid="project-list"]',
      only: '[data-testid="home-empty"]',
      closes: null,
      async setUp(page, names) {
        await value(
          page,
          `const projects = window.__TALVORU_TEST__.projects;
           for (const project of [...projects.projects]) await projects.remove(project.id);
           for (const name of args.names) await projects.create(name, [args.root]);`,
          { names, root: fixture.root },
        );
      },
      // By the keys: Home and the arrows choose the row, Shift+F10 opens its menu, End reaches Remove project….
      async remove(page, name) {
        const shown = await shownNames(page, this);
        await value(page, `document.querySelector('[data-testid="project-row"]').focus();`);
        await page.actions().sendKeys(Key.HOME, ...Array(shown.indexOf(name)).fill(Key.ARROW_DOWN)).perform();
        await eventually(() => focusOf(page, this, this.list), (now) => now.row === name && now.selected, `${name} chosen by the keys`);
        await shiftF10(page);
        await waitFor(page, 'project-row-menu');
        await page.actions().sendKeys(Key.END, Key.ENTER).perform();
        await confirmDialog(page, 'delete-project-dialog');
      },
    };
    const rows = ['Atlas', 'Borealis', 'Cygnus'];
    for (const each of positions(rows, rows, { rows: ['Atlas'], removed: 'Atlas' })) await checkRemoval(driver, projects, each, 'home');
  });

  describe('in an open repository', () => {
    before(async () => {
      await openByDrop(driver, fixture.root);
      await waitFor(driver, 'graph-row');
    });

    // Each list: its rows top to bottom, those a removal may take, and its only row
    // (the worktrees table goes whole with its only linked worktree).
    const table = [
      ['stash', ['first', 'second', 'third']],
      ['remotes', ['alpha', 'beta', 'gamma']],
      ['tags', ['v1', 'v2', 'v3']],
      ['worktrees', ['app', 'w1', 'w2', 'w3'], ['w1', 'w2', 'w3'], { rows: ['app', 'w1'], removed: 'w1', left: [] }],
      ['branches', ['a1', 'a2', 'keep', 'main', 'z1'], ['a1', 'a2', 'z1']],
    ];
    for (const [name, rows, removable = rows, only = { rows: [removable[0]], removed: removable[0] }] of table) {
      test(`${name}: the removed row's place keeps the focus`, async () => {
        const kind = kinds[name];
        for (const each of positions(rows, removable, only)) {
          if (each.place === 'only' && kind.only === null) console.log(`e2e: ${name}, only: cannot be: ${kind.onlyWhy}`);
          else await checkRemoval(driver, kind, each, name);
        }
      });
    }

    // Opened from the Branches panel, which it closes; the branches it deletes stand
    // first, in the middle or last there. The current branch is never a candidate, so
    // a clean-up never takes the panel's only row.
    test('clean-up: Delete 2 branches leaves the focus on the graph, the screen that remains', async () => {
      const { root } = fixture;
      for (const [place, names] of [
        ['first', ['a1', 'a2']],
        ['middle', ['l1', 'l2']],
        ['last', ['z1', 'z2']],
      ]) {
        const what = `clean-up, ${place} (${names.join(', ')})`;
        await value(driver, 'window.__TALVORU_TEST__.toasts.clear();');
        clearWorktrees(root);
        for (const branch of localBranches(root)) if (!['main', 'keep'].includes(branch)) git(root, 'branch', '-D', branch);
        for (const name of names) git(root, 'branch', name, 'main');
        await command(driver, 'graph-focus');
        await value(driver, "window.__TALVORU_TEST__.graph.setScope({ kind: 'all' });");
        await waitFor(driver, 'graph-row');
        await openPanel(driver, 'local');
        await showsExactly(driver, kinds.branches, [...names, 'keep', 'main'].sort(), `${what}: the branches shown`);
        await driver.findElement(byTestId('sidebar-clean-up')).click();
        // Made on main, they have no commits of their own: listed, not ticked until chosen.
        const ticked = () => value(driver, `return [...document.querySelectorAll('[data-testid="cleanup-row"]')].map((row) => [row.dataset.cleanupRow, row.dataset.ticked === 'true']);`);
        await eventually(ticked, (rows) => rows.length === 2, `${what}: the two candidates listed`);
        for (const name of names) await driver.findElement(By.css(`[data-cleanup-row="${name}"] .cleanup__name`)).click();
        await eventually(ticked, (rows) => rows.every(([, on]) => on), `${what}: both chosen`);
        await driver.findElement(byTestId('dialog-confirm')).click();
        await eventually(() => localBranches(root).sort(), (left) => JSON.stringify(left) === '["keep","main"]', `${what}: the branches deleted`);
        await graphHoldsFocus(driver, what);
        await shot(driver, `focus-cleanup-${place}.png`);
      }
    });

    test("members: Remove from project keeps the focus on the overview's rows, else the graph", async () => {
      const { root, folder } = fixture;
      const members = {
        row: '[data-testid="member-row"]',
        name: { text: '[data-testid="member-name"]' },
        // The overview's cursor row; its aria-selected is the checkbox choice of a bulk run.
        selected: '.member-row--focused',
        list: '[data-testid="overview-table"]',
        only: '[data-testid="commit-rows"]',
        closes: null,
        gone: null,
        async setUp(page, names) {
          // Members that are not on disk, held by no other project: the overview asks before it removes one.
          this.gone = path.join(folder, `gone-${Date.now()}`);
          const paths = names.map((name) => (name === 'app' ? root : path.join(this.gone, name)));
          await value(
            page,
            `const projects = window.__TALVORU_TEST__.projects;
             const project = await projects.create('Team ' + Date.now(), args.paths);
             await projects.open(project.id, args.root);`,
            { paths, root },
          );
          await command(page, 'show-project-overview');
          await waitFor(page, 'overview-table');
        },
        async remove(page, name) {
          await page.findElement(By.css(`[data-testid="member-row"][data-path="${path.join(this.gone, name)}"] [data-testid="member-missing-action"]`)).click();
          await confirmDialog(page, 'remove-member-dialog');
        },
      };
      // A project of one member has no overview: the only row cannot be, and the last
      // but one leaves the graph, where the focus goes.
      const rows = ['x1', 'x2', 'app', 'x3'];
      for (const each of positions(rows, ['x1', 'x2', 'x3'], { rows: ['x1', 'app'], removed: 'x1', left: [] })) {
        await checkRemoval(driver, members, each, 'members');
      }
    });
  });
});
