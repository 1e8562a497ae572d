// Where the focus goes when what held it goes away, in every place of the window
// where something goes, asked first or not: files staged, unstaged, discarded
// and marked resolved by their keys, a stash popped, a note deleted or its
// editor closed, the graph's chips cleared, a toast dismissed, a comparison tab
// closed, a member taken out of a project (the edit dialog's rows, the
// overview's rows), a scanned folder removed. Each place takes its first, a
// middle, its last and its only row where it has them, by real keys; the focus
// must never be left on the page's body: it is on the row now at that place,
// marked selected, and the arrows go on from it, else on what the frame gives
// it to (the sheet, the dialog, the main view's screen), where the keys go on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  chord,
  closeOverlays,
  command,
  focusOf,
  graphHoldsFocus,
  press,
  rowHoldsFocus,
  shot,
  showsExactly,
  shownNames,
  value,
} from './focusing.js';
import { openSession } from './session.js';
import { eventually, exists, fixtureRepository, git, gone, openByDrop, waitFor, writeSettings } from './support.js';

/** Focuses the element `selector` finds, as Tab would reach it. */
const focusElement = (driver, selector) =>
  value(
    driver,
    `const element = document.querySelector(args.selector);
     if (!element) throw new Error('nothing at ' + args.selector);
     element.focus();`,
    { selector },
  );

/**
 * Reaches row `name` of `kind` by the keys: the list's focus stop, then Home and
 * ArrowDown as many times as rows stand before it; waits until it holds the focus.
 */
async function reachRow(driver, kind, name, stop) {
  const shown = await shownNames(driver, kind);
  await focusElement(driver, stop);
  await press(driver, Key.HOME, ...Array(shown.indexOf(name)).fill(Key.ARROW_DOWN));
  await eventually(() => focusOf(driver, kind, kind.list), (now) => now.row === name, `${name} reached by the keys`);
}

// A repository on main with files the lists change, a file the stashes change,
// and branches whose merges stop on conflicts in one or three files.
function makeFixture() {
  const { folder, root } = fixtureRepository('focusgone', 'app');
  for (const name of ['a', 'b', 'c']) fs.writeFileSync(path.join(root, `${name}.txt`), `${name}\n`);
  for (const name of ['c1', 'c2', 'c3']) fs.writeFileSync(path.join(root, `${name}.txt`), 'base\n');
  fs.writeFileSync(path.join(root, 'notes.txt'), 'base\n');
  git(root, 'add', '-A');
  git(root, 'commit', '--quiet', '-m', 'base');
  for (const [branch, files] of [
    ['side3', ['c1', 'c2', 'c3']],
    ['side1', ['c1']],
  ]) {
    git(root, 'switch', '--quiet', '-c', branch);
    for (const file of files) fs.writeFileSync(path.join(root, `${file}.txt`), `${branch}\n`);
    git(root, 'commit', '--quiet', '-am', branch);
    git(root, 'switch', '--quiet', 'main');
  }
  for (const file of ['c1', 'c2', 'c3']) fs.writeFileSync(path.join(root, `${file}.txt`), 'main\n');
  git(root, 'commit', '--quiet', '-am', 'main');
  return { folder, root };
}

/** Back to main's last commit with a clean working tree, no merge and no stash. */
function cleanSlate(root) {
  try {
    git(root, 'merge', '--abort');
  } catch {
    // No merge in progress.
  }
  git(root, 'reset', '--quiet', '--hard', 'main');
  git(root, 'clean', '-fdq');
  git(root, 'stash', 'clear');
}

// The changes screen's rows, each named by its list and path ("unstaged:a.txt").
const changeRows = {
  row: '[data-change-row]',
  name: { attributes: ['data-list', 'data-path'] },
  selected: '[aria-selected="true"]',
  list: '[data-testid="change-lists"]',
};
async function showChanges(driver) {
  if (!(await exists(driver, 'changes-screen'))) await command(driver, 'changes-focus');
  await waitFor(driver, 'changes-screen');
}
const firstChangeRow = '[data-change-row][tabindex="0"], [data-change-row]';

/** The changes of a row name, written to the working tree (and the index for a staged one). */
function writeChanges(root, names) {
  const staged = names.filter((name) => name.startsWith('staged:')).map((name) => name.split(':')[1]);
  for (const file of staged) {
    fs.writeFileSync(path.join(root, file), `${file} staged\n`);
    git(root, 'add', file);
  }
  for (const name of names) {
    const [list, file] = name.split(':');
    if (list === 'unstaged') fs.writeFileSync(path.join(root, file), `${file} ${staged.includes(file) ? 'staged and more' : 'changed'}\n`);
  }
}

/** The review's files, each named by its path; the selected one is focused and the arrows go on. */
const reviewFiles = {
  row: '[data-testid="review-file-list"] [data-row-index] .tree-row:not([aria-expanded])',
  name: { text: '[data-testid="tree-row-name"]' },
  selected: '[aria-selected="true"]',
  list: '[data-testid="review-file-list"]',
};
async function reviewHoldsFocus(driver, what) {
  const now = await eventually(() => focusOf(driver, reviewFiles, reviewFiles.list), (focus) => !focus.body && focus.within && focus.selected, `${what}: the review's selected file focused`);
  await rowHoldsFocus(driver, reviewFiles, now.row, now.shown, what);
}

/** The review of the working tree with a.txt, b.txt and c.txt changed, and notes on `noted`. */
async function showReview(driver, root, noted) {
  cleanSlate(root);
  for (const file of ['a.txt', 'b.txt', 'c.txt']) fs.writeFileSync(path.join(root, file), `${file} reviewed\n`);
  await value(driver, "window.__TALVORU_TEST__.review.setTarget({ kind: 'worktree' });");
  if (!(await exists(driver, 'review-file-list'))) await command(driver, 'review-focus');
  await eventually(() => shownNames(driver, reviewFiles), (shown) => shown.length === 3, 'the three changed files in the review');
  // Once the target's notes are read: a read under way would replace them.
  await value(
    driver,
    `const review = window.__TALVORU_TEST__.review;
     for (const path of [...review.notes.keys()]) review.setNote(path, null);
     for (const path of args.noted) review.setNote(path, 'Note on ' + path);`,
    { noted },
  );
}

/** The graph, its selected commit focused. */
async function showGraph(driver) {
  if (!(await exists(driver, 'commit-rows'))) await command(driver, 'graph-focus');
  await waitFor(driver, 'graph-row');
  await value(driver, `document.querySelector('[data-testid="graph-row"][aria-selected="true"]')?.focus();`);
}

/** A project of `paths` made the active one, showing `root`. */
const openProject = (driver, name, paths, root) =>
  value(
    driver,
    `const projects = window.__TALVORU_TEST__.projects;
     const project = await projects.create(args.name + ' ' + Date.now(), args.paths);
     await projects.open(project.id, args.root);
     return project.id;`,
    { name, paths, root },
  );

/** The places, each with how to make its rows, show them and take one away. */
function places(fixture) {
  const { root, folder } = fixture;
  const changesKind = (key, setUp) => ({
    ...changeRows,
    async setUp(driver, names) {
      cleanSlate(root);
      await setUp(driver, names);
      await showChanges(driver);
    },
    async remove(driver, name) {
      await reachRow(driver, this, name, firstChangeRow);
      await press(driver, key);
    },
  });
  const gonePaths = (names) => {
    const gone = path.join(folder, `gone-${Date.now()}`);
    return names.map((name) => (name === 'app' ? root : path.join(gone, name)));
  };
  return {
    stage: changesKind('s', (driver, names) => writeChanges(root, names)),
    unstage: changesKind('u', (driver, names) => writeChanges(root, names)),
    resolve: changesKind('r', (driver, names) => {
      const conflicts = names.filter((name) => name.startsWith('conflicts:'));
      assert.throws(() => git(root, 'merge', '--quiet', conflicts.length === 1 ? 'side1' : 'side3'));
    }),
    discard: {
      ...changesKind('', (driver, names) => writeChanges(root, names)),
      // Asked first: Backspace, then the dialog's Cancel and Tab to its confirmation.
      async remove(driver, name) {
        await reachRow(driver, this, name, firstChangeRow);
        await press(driver, Key.BACK_SPACE);
        await waitFor(driver, 'discard-dialog');
        await press(driver, Key.TAB, Key.ENTER);
        await gone(driver, 'discard-dialog');
      },
      only: '[data-testid="change-lists"]',
    },
    pop: {
      row: '[data-testid="stash-row"]',
      name: { text: '[data-testid="stash-text"]', after: ': ' },
      selected: '[tabindex="0"]',
      list: '[data-testid="stash-sheet"] ul',
      only: '[data-testid="stash-sheet"]',
      closes: 'stash-sheet',
      async setUp(driver, names) {
        cleanSlate(root);
        for (const name of [...names].reverse()) {
          fs.writeFileSync(path.join(root, 'notes.txt'), `${name}\n`);
          git(root, 'stash', 'push', '--quiet', '-m', name);
        }
        if (!(await exists(driver, 'stash-sheet'))) await command(driver, 'stashes');
        await waitFor(driver, 'stash-sheet');
      },
      // The row's actions are reached with ArrowRight: Apply, then Pop.
      async remove(driver, name) {
        await reachRow(driver, this, name, '[data-testid="stash-row"][tabindex="0"]');
        await press(driver, Key.ARROW_RIGHT, Key.ARROW_RIGHT);
        await eventually(() => value(driver, 'return document.activeElement?.dataset.testid ?? null;'), (id) => id === 'stash-pop', `${name}: Pop reached`);
        await press(driver, Key.ENTER);
      },
    },
    notes: {
      row: '[data-testid="review-note"]',
      name: { attribute: 'data-path' },
      list: '[data-testid="review-notes"] ul',
      // The notes have no arrows of their own: the next note's first control takes the focus.
      arrows: false,
      only: '[data-testid="review-file-list"]',
      holds: reviewHoldsFocus,
      setUp: (driver, names) => showReview(driver, root, names),
      async remove(driver, name) {
        await focusElement(driver, `[data-testid="review-note"][data-path="${name}"] [data-testid="review-note-delete"]`);
        await press(driver, Key.ENTER);
      },
    },
    toasts: {
      row: '[data-testid="toast"]',
      name: { text: '[data-testid="toast-message"]' },
      list: '[data-testid="toast-host"]',
      only: '[data-testid="commit-rows"]',
      holds: graphHoldsFocus,
      async setUp(driver, names) {
        await showGraph(driver);
        await value(
          driver,
          `const toasts = window.__TALVORU_TEST__.toasts;
           for (const message of args.names) toasts.push({ kind: 'info', message, sticky: true });`,
          { names },
        );
      },
      async remove(driver, name) {
        const at = (await shownNames(driver, this)).indexOf(name);
        await focusElement(driver, `[data-testid="toast"]:nth-child(${at + 1}) [data-testid="toast-dismiss"]`);
        await press(driver, Key.ENTER);
      },
    },
    tabs: {
      row: '[role="tab"]',
      name: { text: '.truncate' },
      selected: '[aria-selected="true"]',
      list: '[data-testid="tab-row"]',
      keys: [Key.ARROW_RIGHT, Key.ARROW_LEFT],
      only: '[data-testid="commit-rows"]',
      holds: graphHoldsFocus,
      async setUp(driver, names) {
        await showGraph(driver);
        const revs = Object.fromEntries(['main', 'main~1', 'side3'].map((rev, at) => [['one', 'two', 'three'][at], git(root, 'rev-parse', rev).trim()]));
        await value(
          driver,
          `const tabs = window.__TALVORU_TEST__.tabs;
           tabs.showProject();
           for (const tab of [...tabs.comparisons]) tabs.close(tab.id);
           for (const label of args.labels) tabs.openComparison({ kind: 'revision', rev: args.revs[label], label }, { kind: 'revision', rev: 'side1', label: 'side1' });
           tabs.showProject();`,
          { labels: names.filter((name) => name !== 'Graph').map((name) => name.split(' ')[0]), revs },
        );
      },
      // The tab chosen by the arrows in the strip, closed by its key.
      async remove(driver, name) {
        const at = (await shownNames(driver, this)).indexOf(name);
        await focusElement(driver, '[role="tab"][aria-selected="true"]');
        await press(driver, ...Array(at).fill(Key.ARROW_RIGHT));
        await eventually(() => focusOf(driver, this, this.list), (now) => now.row === name && now.selected, `${name} chosen`);
        await chord(driver, [Key.CONTROL], 'w');
      },
    },
    members: {
      row: '[data-member-row]',
      name: { attribute: 'data-path', after: '/' },
      selected: '[tabindex="0"]',
      list: '[data-testid="edit-members"]',
      only: '[data-testid="edit-project-dialog"] [role="dialog"]',
      closes: 'edit-project-dialog',
      async setUp(driver, names) {
        await openProject(driver, 'Edited', gonePaths(names), root);
        await command(driver, 'edit-project');
        await waitFor(driver, 'edit-project-dialog');
      },
      // The row reached by the arrows from the list's focus stop, taken out by Delete.
      async remove(driver, name) {
        await reachRow(driver, this, name, '[data-member-row][tabindex="0"]');
        await press(driver, Key.DELETE);
      },
    },
    overview: {
      row: '[data-testid="member-row"]',
      name: { text: '[data-testid="member-name"]' },
      // The overview's cursor row; its aria-selected is the checkbox choice of a bulk run.
      selected: '.member-row--focused',
      list: '[data-testid="overview-table"]',
      only: '[data-testid="commit-rows"]',
      holds: graphHoldsFocus,
      async setUp(driver, names) {
        // Members that are not on disk and that another project holds too: taken out without a question.
        const paths = gonePaths(names);
        await value(driver, `await window.__TALVORU_TEST__.projects.create('Also ' + Date.now(), args.paths);`, { paths: paths.filter((each) => each !== root) });
        await openProject(driver, 'Team', paths, root);
        await command(driver, 'show-project-overview');
        await waitFor(driver, 'overview-table');
      },
      async remove(driver, name) {
        await focusElement(driver, `[data-testid="member-row"][data-path$="/${name}"] [data-testid="member-missing-action"]`);
        await press(driver, Key.ENTER);
      },
    },
    folders: {
      row: '[data-testid="scan-folder"]',
      name: { text: '.scan-folders__path', after: '/' },
      list: '[data-testid="scan-folders"] ul',
      arrows: false,
      // No folder left: the field's own control, Add folder, takes the focus.
      only: '[data-testid="scan-folder-add"]',
      async setUp(driver, names) {
        for (const name of names) fs.mkdirSync(path.join(folder, name), { recursive: true });
        await value(
          driver,
          `const projects = window.__TALVORU_TEST__.projects;
           for (const project of projects.projects.filter((each) => each.kind === 'folder')) await projects.remove(project.id);
           for (const name of args.names) await projects.createFolder(args.folder + '/' + name);`,
          { names, folder },
        );
        if (!(await exists(driver, 'settings-page'))) await command(driver, 'settings');
        await waitFor(driver, 'scan-folders');
      },
      // Asked first: the delete dialog's Cancel, then Tab to its confirmation.
      async remove(driver, name) {
        const at = (await shownNames(driver, this)).indexOf(name);
        await focusElement(driver, `[data-testid="scan-folder"]:nth-child(${at + 1}) [data-testid="scan-folder-remove"]`);
        await press(driver, Key.ENTER);
        await waitFor(driver, 'delete-project-dialog');
        await press(driver, Key.TAB, Key.ENTER);
        await gone(driver, 'delete-project-dialog');
      },
    },
  };
}

/** The first, middle and last of `removable` (among `rows`) each taken away, the row after it (else before it) taking the focus. */
const byRemoval = (rows, removable) =>
  ['first', 'middle', 'last'].map((place, at) => {
    const index = rows.indexOf(removable[at]);
    return { place, rows, removed: rows[index], left: rows.filter((_, each) => each !== index), expected: rows[index + 1] ?? rows[index - 1] };
  });

/**
 * The first, middle and last of `rows` each taken away, the next row (else the
 * one before) taking the focus; then the only row, after which `only` holds it.
 */
const eachPlace = (rows, only = {}) => [
  ...byRemoval(rows, rows),
  { place: 'only', rows: [rows[0]], removed: rows[0], left: [], expected: null, ...only },
];

describe('the focus where something goes away', () => {
  let driver;
  let fixture;
  let kinds;

  before(async () => {
    fixture = makeFixture();
    writeSettings(null);
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1440, height: 900 });
    kinds = places(fixture);
    await openByDrop(driver, fixture.root);
    await waitFor(driver, 'graph-row');
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  /**
   * Takes `removed` away from a place showing `rows` and checks where the focus
   * went: row `expected` of what is `left`, or, with no row to take it, the place
   * `kind.only` names, which `kind.closes` still closes by Escape.
   */
  async function checkGone(kind, { place, rows, removed, left, expected }, label) {
    const what = `${label}, ${place} (${removed} of ${rows.join(', ')})`;
    await closeOverlays(driver);
    await value(driver, 'window.__TALVORU_TEST__.toasts.clear();');
    await kind.setUp(driver, rows);
    await showsExactly(driver, kind, rows, `${what}: the rows shown`);
    await kind.remove(driver, removed);
    await showsExactly(driver, kind, left, `${what}: what is left`);
    if (expected === null) {
      await eventually(() => focusOf(driver, kind, kind.only), (now) => !now.body && now.within, `${what}: the focus on ${kind.only}`);
      await kind.holds?.(driver, what);
    } else {
      await rowHoldsFocus(driver, kind, expected, left, what);
    }
    await shot(driver, `focusgone-${label}-${place}.png`);
    if (kind.closes) {
      await press(driver, Key.ESCAPE);
      await gone(driver, kind.closes);
    }
  }

  // Each place: its rows top to bottom, and for the first, middle, last and only
  // row what is left and which row takes the focus (null: no row, `only`).
  const table = [
    [
      'stage',
      [
        { place: 'first', rows: ['unstaged:a.txt', 'unstaged:b.txt', 'unstaged:c.txt'], removed: 'unstaged:a.txt', left: ['unstaged:b.txt', 'unstaged:c.txt', 'staged:a.txt'], expected: 'unstaged:b.txt' },
        { place: 'middle', rows: ['unstaged:a.txt', 'unstaged:b.txt', 'unstaged:c.txt'], removed: 'unstaged:b.txt', left: ['unstaged:a.txt', 'unstaged:c.txt', 'staged:b.txt'], expected: 'unstaged:c.txt' },
        { place: 'last', rows: ['unstaged:a.txt', 'unstaged:b.txt', 'unstaged:c.txt'], removed: 'unstaged:c.txt', left: ['unstaged:a.txt', 'unstaged:b.txt', 'staged:c.txt'], expected: 'unstaged:b.txt' },
        { place: 'only', rows: ['unstaged:a.txt'], removed: 'unstaged:a.txt', left: ['staged:a.txt'], expected: 'staged:a.txt' },
      ],
    ],
    [
      // Each staged file also has changes of its own in the working tree: unstaging
      // one leaves the unstaged list as long as it was.
      'unstage',
      [
        ...['first', 'middle', 'last'].map((place, at) => {
          const files = ['a.txt', 'b.txt', 'c.txt'];
          const staged = files.map((file) => `staged:${file}`);
          return {
            place,
            rows: [...files.map((file) => `unstaged:${file}`), ...staged],
            removed: staged[at],
            left: [...files.map((file) => `unstaged:${file}`), ...staged.filter((_, index) => index !== at)],
            expected: staged[at + 1] ?? staged[at - 1],
          };
        }),
        { place: 'only', rows: ['unstaged:a.txt', 'staged:a.txt'], removed: 'staged:a.txt', left: ['unstaged:a.txt'], expected: 'unstaged:a.txt' },
      ],
    ],
    [
      // A conflict marked resolved is staged with its markers; the conflict now at its place is chosen.
      'resolve',
      [
        ...['first', 'middle', 'last'].map((place, at) => {
          const files = ['c1.txt', 'c2.txt', 'c3.txt'];
          const conflicts = files.map((file) => `conflicts:${file}`);
          const kept = files.filter((_, index) => index !== at);
          return {
            place,
            rows: [...conflicts, ...files.map((file) => `unstaged:${file}`)],
            removed: conflicts[at],
            left: [...kept.map((file) => `conflicts:${file}`), ...kept.map((file) => `unstaged:${file}`), `staged:${files[at]}`],
            expected: conflicts[at + 1] ?? conflicts[at - 1],
          };
        }),
        { place: 'only', rows: ['conflicts:c1.txt', 'unstaged:c1.txt'], removed: 'conflicts:c1.txt', left: ['staged:c1.txt'], expected: 'staged:c1.txt' },
      ],
    ],
    ['discard', eachPlace(['unstaged:a.txt', 'unstaged:b.txt', 'unstaged:c.txt'])],
    ['pop', eachPlace(['first', 'second', 'third'])],
    ['notes', eachPlace(['a.txt', 'b.txt', 'c.txt'])],
    // Toasts are no list of rows: whichever goes, the main view's screen takes the focus.
    ['toasts', eachPlace(['first', 'second', 'third']).map((each) => ({ ...each, expected: null }))],
    // Closing a tab shows the tab before it, which takes the focus.
    [
      'tabs',
      [
        ...['first', 'middle', 'last'].map((place, at) => {
          const rows = ['Graph', 'one ↔ side1', 'two ↔ side1', 'three ↔ side1'];
          return { place, rows, removed: rows[at + 1], left: rows.filter((_, index) => index !== at + 1), expected: rows[at] };
        }),
        { place: 'only', rows: ['Graph', 'one ↔ side1'], removed: 'one ↔ side1', left: [], expected: null },
      ],
    ],
    // The edit dialog's hand members below the project's open repository; the only one leaves the dialog, where Escape still closes it.
    [
      'members',
      [
        ...byRemoval(['app', 'm1', 'm2', 'm3'], ['m1', 'm2', 'm3']),
        { place: 'only', rows: ['app'], removed: 'app', left: [], expected: null },
      ],
    ],
    // A project of one member has no overview: the last but one leaves the graph.
    [
      'overview',
      [
        ...byRemoval(['x1', 'x2', 'app', 'x3'], ['x1', 'x2', 'x3']),
        { place: 'only', rows: ['x1', 'app'], removed: 'x1', left: [], expected: null },
      ],
    ],
    ['folders', eachPlace(['scan-a', 'scan-b', 'scan-c'])],
  ];
  for (const [name, cases] of table) {
    test(`${name}: the focus stays where the row went`, async () => {
      for (const each of cases) await checkGone(kinds[name], each, name);
    });
  }

  // Places of one: what goes is no row, and the main view's screen takes the focus.
  test("the note editor closed by Save, Ctrl+Enter, Escape or Cancel leaves the focus on the review's files", async () => {
    for (const [closer, close] of [
      ['Save', () => press(driver, Key.TAB, Key.ENTER)],
      ['Ctrl+Enter', () => chord(driver, [Key.CONTROL], Key.ENTER)],
      ['Escape', () => press(driver, Key.ESCAPE)],
      ['Cancel', () => press(driver, Key.TAB, Key.TAB, Key.ENTER)],
    ]) {
      const what = `the note editor, ${closer}`;
      await closeOverlays(driver);
      await showReview(driver, fixture.root, []);
      await focusElement(driver, '[data-testid="review-add-note"]');
      await press(driver, Key.ENTER);
      await waitFor(driver, 'review-note-editor');
      await eventually(() => value(driver, 'return document.activeElement?.tagName ?? null;'), (tag) => tag === 'TEXTAREA', `${what}: the editor focused`);
      await press(driver, 'Looks right');
      await close();
      await gone(driver, 'review-note-editor');
      await reviewHoldsFocus(driver, what);
      await shot(driver, `focusgone-note-editor-${closer.replace('+', '-').toLowerCase()}.png`);
    }
  });

  test("clearing the graph's Diff from or Range end chip leaves the focus on the selected commit", async () => {
    for (const [chip, pin] of [
      ['graph-diff-base', 'setDiffBase'],
      ['graph-range-end', 'setRangeEnd'],
    ]) {
      await closeOverlays(driver);
      await showGraph(driver);
      await value(driver, `window.__TALVORU_TEST__.review.${pin}(args.hash);`, { hash: git(fixture.root, 'rev-parse', 'main~1').trim() });
      await waitFor(driver, chip);
      await focusElement(driver, `[data-testid="${chip}"] button`);
      await press(driver, Key.ENTER);
      await gone(driver, chip);
      await graphHoldsFocus(driver, chip);
      await shot(driver, `focusgone-${chip}.png`);
    }
  });

  test("Mark all resolved leaves the focus on the changes lists' selected file", async () => {
    await closeOverlays(driver);
    cleanSlate(fixture.root);
    assert.throws(() => git(fixture.root, 'merge', '--quiet', 'side3'));
    await showChanges(driver);
    await eventually(() => shownNames(driver, changeRows), (shown) => shown.filter((name) => name.startsWith('conflicts:')).length === 3, 'the three conflicts');
    await focusElement(driver, '[data-testid="changes-mark-all-resolved"]');
    await press(driver, Key.ENTER);
    await eventually(() => shownNames(driver, changeRows), (shown) => shown.length > 0 && !shown.some((name) => name.startsWith('conflicts:')), 'the conflicts resolved');
    const now = await eventually(() => focusOf(driver, changeRows, changeRows.list), (focus) => !focus.body && focus.within && focus.selected, 'Mark all resolved: the selected file focused');
    await rowHoldsFocus(driver, changeRows, now.row, now.shown, 'Mark all resolved');
    await shot(driver, 'focusgone-mark-all-resolved.png');
  });
});
