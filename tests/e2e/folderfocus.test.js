// The project's changes mode keeps the focus, the active section and the commit
// box on one repository: however the view was reached (restored at start, a
// member switched, a member changed outside, the palette and a view key at
// once, a list's edge crossed), the row that holds the focus belongs to the
// repository "Commit to" names, and a key acts there and nowhere else, as git
// reports it. Each member's box offers its repository as git has it after
// another model stood in for it (HEAD, its message, a merge ended), keeps a
// draft typed in it, and the top bar's view buttons move the focus in.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chord, press, shot, value } from './focusing.js';
import { openSession } from './session.js';
import { byTestId, eventually, exists, git as gitRaw, gone, readSettingsText, storedSettings, waitFor, writeSettings } from './support.js';

const git = (cwd, ...args) => gitRaw(cwd, ...args).trimEnd();
// zulu stands stopped in a merge on a conflict, with a file of its own besides.
const NAMES = ['alpha', 'bravo', 'zulu'];
const WORKED = ['alpha', 'bravo'];

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-folderfocus-')));
  const folder = path.join(base, 'quarry');
  const roots = {};
  for (const name of NAMES) {
    const root = path.join(folder, name);
    fs.mkdirSync(root, { recursive: true });
    git(root, 'init', '--quiet', '--initial-branch=main');
    git(root, 'config', 'user.name', 'Ana');
    git(root, 'config', 'user.email', 'ana@example.com');
    for (const file of ['a.txt', 'b.txt']) fs.writeFileSync(path.join(root, file), `${name} ${file}\n`);
    git(root, 'add', '.');
    git(root, 'commit', '--quiet', '-m', `first ${name}`);
    roots[name] = root;
  }
  return { base, folder, roots };
}

/** Stops zulu in a merge of side whose merge.txt conflicts, with extra.txt new beside it. */
function stopInMerge(root) {
  git(root, 'switch', '--quiet', '-c', 'side');
  fs.writeFileSync(path.join(root, 'merge.txt'), 'side\n');
  git(root, 'add', 'merge.txt');
  git(root, 'commit', '--quiet', '-m', 'side');
  git(root, 'switch', '--quiet', 'main');
  fs.writeFileSync(path.join(root, 'merge.txt'), 'main\n');
  git(root, 'add', 'merge.txt');
  git(root, 'commit', '--quiet', '-m', 'main');
  assert.throws(() => execFileSync('git', ['merge', '--quiet', 'side'], { cwd: root, stdio: 'ignore' }));
  fs.writeFileSync(path.join(root, 'extra.txt'), 'extra\n');
}

/** zulu out of its merge, back at its first commit and clean. */
function leaveMerge(root) {
  git(root, 'merge', '--abort');
  git(root, 'clean', '-fdq');
  git(root, 'reset', '--quiet', '--hard', 'HEAD~1');
  git(root, 'branch', '--quiet', '-D', 'side');
}

/** zulu back in its merge: merge.txt in conflict, extra.txt new and not staged. */
function restoreZulu(root) {
  git(root, 'reset', '--quiet', '--', 'extra.txt');
  git(root, 'checkout', '--quiet', '-m', '--', 'merge.txt');
}

/** alpha and bravo at their last commit with a.txt and b.txt edited (and staged when `staged`); those in `clean` without changes. */
function setChanges(fixture, { staged = false, clean = [] } = {}) {
  if (fs.existsSync(path.join(fixture.roots.zulu, '.git', 'MERGE_HEAD'))) restoreZulu(fixture.roots.zulu);
  for (const name of WORKED) {
    const root = fixture.roots[name];
    git(root, 'reset', '--quiet', '--hard', 'HEAD');
    git(root, 'clean', '-fdq');
    if (clean.includes(name)) continue;
    editBoth(root, name, staged);
  }
}
function editBoth(root, name, staged) {
  for (const file of ['a.txt', 'b.txt']) fs.writeFileSync(path.join(root, file), `${name} ${file}, edited ${Date.now()}\n`);
  if (staged) git(root, 'add', 'a.txt', 'b.txt');
}

// A file's status line: staged whole, or with nothing staged.
const stagedLine = (lines, file) => lines.some((line) => line.endsWith(` ${file}`) && /^[AMD] $/.test(line.slice(0, 2)));
const unstagedLine = (lines, file) => lines.some((line) => line.endsWith(` ${file}`) && (line.startsWith(' ') || line.startsWith('??')));
const porcelain = (root) => git(root, '--no-optional-locks', 'status', '--porcelain').split('\n').filter(Boolean).sort();
const gitState = (root) => ({ status: porcelain(root), head: git(root, 'rev-parse', 'HEAD'), subject: git(root, 'log', '-1', '--format=%s') });
const allStates = (fixture) => Object.fromEntries(NAMES.map((name) => [name, gitState(fixture.roots[name])]));

/** The focused row (its section's root, list and path), the active section and the name "Commit to" shows. */
const focusState = (driver) =>
  value(
    driver,
    `const focused = document.activeElement;
     const row = focused?.closest('[data-change-row]') ?? null;
     const target = document.querySelector('[data-testid="commit-box"] .commit-box__target');
     return {
       root: focused?.closest('[data-testid="folder-section"]')?.dataset.root ?? null,
       list: row?.dataset.list ?? null,
       path: row?.dataset.path ?? null,
       active: document.querySelector('.folder-section--active')?.dataset.root ?? null,
       target: target ? target.children[1].textContent.trim() : null,
     };`,
  );
const statusPath = (driver) => value(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`);
const fieldValue = (driver, testId) => value(driver, `return document.querySelector('[data-testid="${testId}"]')?.value ?? null;`);
const authorLine = (driver) => value(driver, `return document.querySelector('[data-testid="commit-author"]')?.textContent.trim() ?? '';`);

describe('the focus, the active section and the commit box of a project', () => {
  let driver;
  let fixture;
  let ids;
  const nameOf = (root) => NAMES.find((name) => fixture.roots[name] === root) ?? root;
  const section = (name) => `[data-testid="folder-section"][data-root="${fixture.roots[name]}"]`;
  const rowOf = (name, list, file) => `${section(name)} [data-change-row][data-list="${list}"][data-path="${file}"]`;
  const click = async (selector) => {
    const [element] = await eventually(() => driver.findElements(By.css(selector)), (found) => found.length === 1, selector);
    await element.click();
  };

  async function failing(what, run) {
    try {
      return await run();
    } catch (error) {
      await shot(driver, `folderfocus-${what.replace(/[^a-z0-9]+/gi, '-')}-failed.png`).catch(() => undefined);
      throw error;
    }
  }
  /** Runs every row of a table, each on its own, and fails with the rows that failed. */
  async function everyRow(rows) {
    const failed = [];
    for (const [what, run] of rows) {
      await failing(what, run).catch(async (error) => {
        failed.push(error.message);
        await press(driver, Key.ESCAPE).catch(() => undefined);
      });
    }
    assert.deepEqual(failed, []);
  }

  /** The focus on a change row whose repository is the active section and the one the box names; answers where. */
  const agrees = (what) =>
    eventually(
      () => focusState(driver),
      (now) => now.path !== null && now.root !== null && now.active === now.root && now.target === nameOf(now.root),
      `${what}: the focused row's repository active and named by the box`,
      20_000,
    );

  async function open(name) {
    await value(
      driver,
      `const projects = window.__TALVORU_TEST__.projects;
       if (projects.active?.id !== args.id) await projects.open(args.id);
       await projects.show(args.root);`,
      { id: ids.work, root: fixture.roots[name] },
    );
    await eventually(() => statusPath(driver), (shown) => shown === fixture.roots[name], `${name} open`);
  }
  async function showChanges() {
    await chord(driver, [Key.CONTROL], '3');
    await waitFor(driver, 'folder-layout');
  }
  const sectionsShown = (names, what) =>
    eventually(
      () => value(driver, `return [...document.querySelectorAll('[data-testid="folder-section"]')].map((each) => each.dataset.root);`),
      (roots) => JSON.stringify(roots) === JSON.stringify(names.map((name) => fixture.roots[name])),
      `${what}: the sections of ${names}`,
      20_000,
    );
  const boxNames = (name, what) =>
    eventually(
      async () => [(await focusState(driver)).target, await authorLine(driver)],
      ([target, author]) => target === name && author.includes('Ana'),
      `${what}: the box naming ${name} with its context read`,
    );

  before(async () => {
    fixture = makeFixture();
    stopInMerge(fixture.roots.zulu);
    writeSettings({ theme: 'dark' });
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1440, height: 900 });
    await value(driver, 'await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder: fixture.folder });
    await eventually(
      () => value(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.map((m) => m.path);'),
      (paths) => JSON.stringify(paths) === JSON.stringify(NAMES.map((name) => fixture.roots[name])),
      'the folder scanned into three members',
      20_000,
    );
    fixture.solo = path.join(fixture.base, 'solo');
    fs.mkdirSync(fixture.solo);
    git(fixture.solo, 'init', '--quiet', '--initial-branch=main');
    git(fixture.solo, '-c', 'user.name=Ana', '-c', 'user.email=ana@example.com', 'commit', '--quiet', '--allow-empty', '-m', 'solo');
    ids = await value(
      driver,
      `const projects = window.__TALVORU_TEST__.projects;
       const work = projects.active.id;
       const solo = await projects.create('Solo', [args.solo]);
       return { work, solo: solo.id };`,
      { solo: fixture.solo },
    );
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  // Each order that left the focus in one section while the box named another. `changes` sets the
  // members' changes for the key; the order ends with the view shown.
  const orders = {
    'restored at start with the first member open': async (changes) => {
      changes();
      await open('alpha');
      await showChanges();
      await eventually(storedSettings, (stored) => stored?.layoutMode === 'changes', 'the changes mode stored');
      await driver.quit();
      writeSettings({ ...JSON.parse(readSettingsText()), layoutMode: 'changes' });
      driver = await openSession();
      await driver.manage().window().setRect({ width: 1440, height: 900 });
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.alpha, 'alpha restored');
      await waitFor(driver, 'folder-layout');
    },
    'Alt+Up from bravo to alpha': async (changes, staged) => {
      changes();
      await open('bravo');
      await showChanges();
      await sectionsShown(WORKED, 'bravo open');
      // alpha, the first section, is the active one whether or not the user chose it.
      await click(rowOf('alpha', staged ? 'staged' : 'unstaged', 'a.txt'));
      await chord(driver, [Key.ALT], Key.ARROW_UP);
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.alpha, 'alpha opened by Alt+Up');
    },
    'alpha changed outside above the focused bravo': async (changes, staged) => {
      changes({ clean: ['alpha'] });
      await open('bravo');
      await showChanges();
      await sectionsShown(['bravo'], 'alpha clean');
      await click(rowOf('bravo', staged ? 'staged' : 'unstaged', 'a.txt'));
      editBoth(fixture.roots.alpha, 'alpha', staged);
      await sectionsShown(WORKED, 'alpha changed outside');
    },
    'from Solo, the project chosen in the palette and Ctrl+3 at once': async (changes) => {
      changes();
      await open('alpha');
      await value(driver, 'await window.__TALVORU_TEST__.projects.open(args.id);', { id: ids.solo });
      await eventually(() => statusPath(driver), (shown) => shown === fixture.solo, 'Solo open');
      await chord(driver, [Key.CONTROL], 'k');
      await waitFor(driver, 'palette');
      await press(driver, 'quarry');
      await eventually(
        () => value(driver, `return document.querySelector('[data-testid="palette-row"][aria-selected="true"]')?.dataset.id ?? '';`),
        (id) => id === `project:${ids.work}`,
        'the project under the cursor',
      );
      await driver.actions().sendKeys(Key.ENTER).keyDown(Key.CONTROL).sendKeys('3').keyUp(Key.CONTROL).perform();
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.alpha, 'alpha open again');
      await waitFor(driver, 'folder-layout');
    },
  };

  // Each key, the changes it wants, and what git then shows of the focused row's repository.
  const keys = {
    s: { staged: false, act: () => press(driver, 's'), wanted: (state, file) => stagedLine(state.status, file) },
    u: { staged: true, act: () => press(driver, 'u'), wanted: (state, file) => unstagedLine(state.status, file) },
    'Enter, then Stage in the menu': {
      staged: false,
      act: async () => {
        await press(driver, Key.ENTER);
        await waitFor(driver, 'changes-menu-stage');
        await press(driver, Key.ENTER);
      },
      wanted: (state, file) => stagedLine(state.status, file),
    },
    'Ctrl+Enter after a subject': {
      staged: true,
      act: async () => {
        await driver.findElement(byTestId('commit-subject')).sendKeys('by the keys');
        await chord(driver, [Key.CONTROL], Key.ENTER);
      },
      wanted: (state) => state.subject === 'by the keys' && state.status.length === 0,
    },
  };

  test('in every order, the focused row, the box and the key act on one repository', async () => {
    // The table's keys act in alpha and bravo; zulu, clean meanwhile, cannot commit in its merge.
    leaveMerge(fixture.roots.zulu);
    try {
      const rows = Object.entries(orders).flatMap(([order, arrive]) =>
        Object.entries(keys).map(([key, { staged, act, wanted }]) => {
          const what = `${order}, ${key}`;
          return [what, async () => {
            await arrive((options) => setChanges(fixture, { staged, ...options }), staged);
            const at = await agrees(what);
            const before = allStates(fixture);
            await act();
            const name = nameOf(at.root);
            await eventually(
              () => allStates(fixture),
              (now) => NAMES.every((each) => (each === name ? wanted(now[each], at.path) : JSON.stringify(now[each]) === JSON.stringify(before[each]))),
              `${what}: ${key} acts in ${name} alone`,
              15_000,
            );
          }];
        }),
      );
      await everyRow(rows);
    } finally {
      stopInMerge(fixture.roots.zulu);
    }
  });

  test('at a list edge the focus, the box and s go into the next repository together', async () => {
    const moves = [
      { key: Key.ARROW_DOWN, name: 'Down', from: ['alpha', 'b.txt'], to: ['bravo', 'a.txt'] },
      { key: 'j', name: 'j', from: ['alpha', 'b.txt'], to: ['bravo', 'a.txt'] },
      { key: Key.ARROW_UP, name: 'Up', from: ['bravo', 'a.txt'], to: ['alpha', 'b.txt'] },
      { key: 'k', name: 'k', from: ['bravo', 'a.txt'], to: ['alpha', 'b.txt'] },
    ];
    setChanges(fixture);
    await open('alpha');
    await showChanges();
    const rows = moves.map(({ key, name, from, to }) => {
      const what = `${name} from ${from.join(' ')}`;
      return [what, async () => {
        setChanges(fixture);
        await eventually(
          () => value(driver, `return [...document.querySelectorAll('[data-testid="folder-section"] [data-change-row]')].map((row) => row.closest('[data-root]').dataset.root.split('/').pop() + ' ' + row.dataset.list + ' ' + row.dataset.path);`),
          (rows) => JSON.stringify(rows) === JSON.stringify(['alpha unstaged a.txt', 'alpha unstaged b.txt', 'bravo unstaged a.txt', 'bravo unstaged b.txt', 'zulu unstaged extra.txt', 'zulu unstaged merge.txt']),
          `${what}: the lists as git has them`,
          20_000,
        );
        await click(rowOf(from[0], 'unstaged', from[1]));
        await eventually(() => focusState(driver), (now) => now.root === fixture.roots[from[0]] && now.path === from[1], `${what}: the start`);
        await press(driver, key);
        const at = await agrees(what);
        assert.deepEqual([nameOf(at.root), at.path], to, `${what}: the focus on ${to.join(' ')}`);
        if (name === 'Down') await shot(driver, 'folderfocus-edge-down.png');
        const before = allStates(fixture);
        await press(driver, 's');
        await eventually(
          () => allStates(fixture),
          (now) => NAMES.every((each) => (each === to[0] ? stagedLine(now[each].status, to[1]) : JSON.stringify(now[each]) === JSON.stringify(before[each]))),
          `${what}: s stages ${to[1]} in ${to[0]} alone`,
          15_000,
        );
      }];
    });
    await everyRow(rows);
  });

  test("a member's box offers git's HEAD and message after the window stood in for it", async () => {
    const bravo = fixture.roots.bravo;
    await failing('amend', async () => {
      setChanges(fixture);
      await open('alpha');
      await showChanges();
      await click(rowOf('bravo', 'unstaged', 'a.txt'));
      await boxNames('bravo', 'bravo chosen');
      // bravo opens in the window, whose model commits there.
      await chord(driver, [Key.ALT], Key.ARROW_DOWN);
      await eventually(() => statusPath(driver), (shown) => shown === bravo, 'bravo opened');
      await click(rowOf('bravo', 'unstaged', 'a.txt'));
      await press(driver, 's');
      await eventually(() => porcelain(bravo), (lines) => lines.includes('M  a.txt'), 'a.txt staged in bravo');
      await boxNames('bravo', 'bravo open');
      await driver.findElement(byTestId('commit-subject')).sendKeys('second bravo commit');
      await driver.findElement(byTestId('commit-submit')).click();
      await eventually(() => git(bravo, 'log', '-1', '--format=%s'), (subject) => subject === 'second bravo commit', 'the second commit in bravo');
      await chord(driver, [Key.ALT], Key.ARROW_UP);
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.alpha, 'alpha opened again');
      // bravo's own box again: amend offers git's HEAD and its message.
      await click(rowOf('bravo', 'unstaged', 'b.txt'));
      await boxNames('bravo', 'bravo chosen again');
      await driver.findElement(byTestId('commit-amend')).click();
      const head = git(bravo, 'rev-parse', 'HEAD');
      await eventually(
        async () => [await authorLine(driver), await fieldValue(driver, 'commit-subject')],
        ([author, subject]) => author.startsWith(`Amends ${head.slice(0, 7)}`) && subject === 'second bravo commit',
        'amend offers HEAD and its message',
      );
      await shot(driver, 'folderfocus-amend-offered.png');
      const commits = git(bravo, 'rev-list', '--count', 'HEAD');
      // A new subject: amended within the second of the commit with the same
      // tree and message, git would write the very same commit again.
      await driver.findElement(byTestId('commit-subject')).sendKeys(', amended');
      await driver.findElement(byTestId('commit-submit')).click();
      await eventually(() => git(bravo, 'rev-parse', 'HEAD'), (now) => now !== head, 'bravo amended');
      assert.equal(git(bravo, 'log', '-1', '--format=%s'), 'second bravo commit, amended');
      assert.equal(git(bravo, 'rev-list', '--count', 'HEAD'), commits);
    });
    await failing('merge message', async () => {
      const zulu = fixture.roots.zulu;
      await open('alpha');
      await showChanges();
      await click(rowOf('zulu', 'unstaged', 'extra.txt'));
      await eventually(() => fieldValue(driver, 'commit-subject'), (subject) => subject === "Merge branch 'side'", "zulu's box offers the merge's message");
      await open('zulu');
      // The merge ends outside while zulu is open in the window.
      fs.writeFileSync(path.join(zulu, 'merge.txt'), 'both\n');
      git(zulu, 'add', 'merge.txt');
      git(zulu, 'commit', '--quiet', '--no-edit');
      await open('alpha');
      await click(rowOf('zulu', 'unstaged', 'extra.txt'));
      await boxNames('zulu', 'zulu chosen');
      await eventually(() => fieldValue(driver, 'commit-subject'), (subject) => subject === '', 'no merge message once the merge ended');
      // Put zulu back in a merge for the cases after.
      git(zulu, 'reset', '--quiet', '--hard', 'HEAD~1');
      git(zulu, 'branch', '--quiet', '-D', 'side');
      git(zulu, 'clean', '-fdq');
      git(zulu, 'reset', '--quiet', '--hard', 'HEAD~1');
      stopInMerge(zulu);
    });
  });

  test("the top bar's Project overview and Changes move the focus into the view they show", async () => {
    setChanges(fixture);
    await open('alpha');
    await showChanges();
    await agrees('the changes shown');
    await failing('overview by click', async () => {
      await click('[data-testid="view-button-overview"]');
      await eventually(
        () => value(driver, `return document.activeElement?.closest('[data-testid="member-row"]')?.dataset.path ?? null;`),
        (row) => row !== null,
        "the focus on the overview's rows",
      );
    });
    await failing('changes by click', async () => {
      await click('[data-testid="view-button-changes"]');
      await agrees('the changes shown by the click');
    });
  });

  test('the rest of the folder view: a question, a draft, Tab, and a merge with conflicts', async () => {
    const cases = [
      {
        what: "a discard question asked in a member's section goes when another repository opens",
        run: async () => {
          await click(rowOf('bravo', 'unstaged', 'a.txt'));
          const before = allStates(fixture);
          await press(driver, Key.BACK_SPACE);
          await waitFor(driver, 'discard-dialog');
          await chord(driver, [Key.ALT], Key.ARROW_DOWN);
          await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.bravo, 'bravo opened');
          await gone(driver, 'discard-dialog');
          assert.deepEqual(allStates(fixture), before);
        },
      },
      {
        what: "a draft typed in a member's box stays with its repository as the window opens it and leaves",
        run: async () => {
          await click(rowOf('bravo', 'unstaged', 'a.txt'));
          await boxNames('bravo', 'bravo chosen');
          await driver.findElement(byTestId('commit-subject')).sendKeys('kept draft');
          for (const step of ['bravo', 'zulu']) {
            await chord(driver, [Key.ALT], Key.ARROW_DOWN);
            await eventually(() => statusPath(driver), (shown) => shown === fixture.roots[step], `${step} opened`);
            await click(rowOf('bravo', 'unstaged', 'a.txt'));
            await boxNames('bravo', `bravo chosen with ${step} open`);
            await eventually(() => fieldValue(driver, 'commit-subject'), (subject) => subject === 'kept draft', `the draft with ${step} open`);
          }
        },
      },
      {
        what: "Tab reaches another section's Stage all",
        run: async () => {
          await click(rowOf('alpha', 'unstaged', 'a.txt'));
          let reached = false;
          for (let tab = 0; tab < 40 && !reached; tab += 1) {
            await press(driver, Key.TAB);
            reached = await value(driver, `return document.activeElement?.matches('${section('bravo')} [data-testid="changes-stage-all"]') ?? false;`);
          }
          assert.ok(reached, "bravo's Stage all reached by Tab");
        },
      },
      {
        what: 'with the Repositories panel open, Alt+Down takes the focus to the row it marks',
        run: async () => {
          await click('[data-testid="sidebar-button-repos"]');
          const focusedRow = () =>
            value(driver, `return document.activeElement?.closest('[data-testid="side-row"]')?.querySelector('[data-testid="side-row-name"]')?.textContent.trim() ?? null;`);
          try {
            // The panel opens with the focus on the open repository's row.
            await eventually(focusedRow, (name) => name === 'alpha', "alpha's row focused");
            await chord(driver, [Key.ALT], Key.ARROW_DOWN);
            await eventually(() => statusPath(driver), (shown) => shown === fixture.roots.bravo, 'bravo opened');
            await eventually(focusedRow, (name) => name === 'bravo', "the focus on bravo's row");
          } finally {
            if (await exists(driver, 'sidebar-panel-repos')) await click('[data-testid="sidebar-button-repos"]');
          }
        },
      },
      {
        what: "Stage all in a member's merge leaves the conflict and says so",
        run: async () => {
          await click(rowOf('zulu', 'unstaged', 'extra.txt'));
          await click(`${section('zulu')} [data-testid="changes-stage-all"]`);
          await eventually(() => porcelain(fixture.roots.zulu), (lines) => lines.includes('A  extra.txt'), 'extra.txt staged in zulu');
          assert.ok(
            porcelain(fixture.roots.zulu).some((line) => /^(UU|AA) merge\.txt$/.test(line)),
            'merge.txt still in conflict',
          );
          await eventually(
            () => value(driver, `return [...document.querySelectorAll('[data-testid="toast-message"]')].map((each) => each.textContent.trim());`),
            (shown) => shown.some((text) => text.startsWith('1 file with conflicts was left unstaged')),
            'the conflict left named',
          );
          // Undone in the window: the next case finds extra.txt unstaged again.
          await click(`${section('zulu')} [data-testid="changes-unstage-all"]`);
          await eventually(() => porcelain(fixture.roots.zulu), (lines) => lines.includes('?? extra.txt'), 'extra.txt unstaged in zulu');
          await eventually(() => driver.findElements(By.css(rowOf('zulu', 'unstaged', 'extra.txt'))), (found) => found.length === 1, "zulu's list shows it");
        },
      },
      {
        what: 'a member with unmerged paths cannot commit',
        run: async () => {
          await click(rowOf('zulu', 'unstaged', 'extra.txt'));
          await press(driver, 's');
          await eventually(() => porcelain(fixture.roots.zulu), (lines) => lines.includes('A  extra.txt'), 'extra.txt staged in zulu');
          await boxNames('zulu', 'zulu chosen');
          await driver.findElement(byTestId('commit-subject')).sendKeys('not while conflicted');
          const button = await driver.findElement(byTestId('commit-submit'));
          assert.equal(await button.isEnabled(), false);
          git(fixture.roots.zulu, 'reset', '--quiet', 'extra.txt');
        },
      },
    ];
    await everyRow(
      cases.map(({ what, run }) => [
        what,
        async () => {
          setChanges(fixture);
          await open('alpha');
          await showChanges();
          await sectionsShown(NAMES, what);
          await run();
        },
      ]),
    );
  });
});
