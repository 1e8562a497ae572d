// The keys that walk a row's actions, with real keys on every kind of row that
// has them: the home screen's projects, a project's members, the worktrees
// screen's rows and the stash and remotes sheets' rows. From the row,
// ArrowRight focuses its first enabled action and then each next one,
// ArrowLeft goes back through them to the row, Ctrl held leaves the focus
// where it is, and Enter on an action runs that action, not the row's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { command, shot, value } from './focusing.js';
import { openSession } from './session.js';
import { commitFile, eventually, exists, fixtureRepository, git, identify, waitFor, writeSettings } from './support.js';

// app (with a stash, the remote origin and the linked worktree side) and other, a second repository.
function makeFixture() {
  const { folder, root } = fixtureRepository('rowactions', 'app');
  commitFile(root, 'notes.txt', 'base\n', 'base');
  const origin = path.join(folder, 'origin.git');
  git(folder, 'init', '--quiet', '--bare', '--initial-branch=main', origin);
  git(root, 'remote', 'add', 'origin', origin);
  git(root, 'push', '--quiet', '-u', 'origin', 'main');
  fs.writeFileSync(path.join(root, 'notes.txt'), 'set aside\n');
  git(root, 'stash', 'push', '--quiet', '-m', 'set aside');
  const side = path.join(folder, 'side');
  git(root, 'worktree', 'add', '--quiet', '-b', 'side', side);
  const other = path.join(folder, 'other');
  fs.mkdirSync(other);
  git(other, 'init', '--quiet', '--initial-branch=main');
  identify(other);
  commitFile(other, 'readme.txt', 'other\n', 'first');
  const marker = path.join(folder, 'opened.txt');
  const recorder = path.join(folder, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  return { folder, root, side, other, marker, recorder };
}

const recorded = (fixture) => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8').trim().split('\n') : []);
const statusPath = (driver) => value(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`);

/** What holds the focus: "row" for the row `row` (CSS) itself, else the element's test id or label, else its tag. */
const focused = (driver, row) =>
  value(
    driver,
    `const element = document.activeElement;
     if (!element || element === document.body) return 'body';
     if (element.matches(args.row)) return 'row';
     if (!element.closest(args.row)) return 'outside the row: ' + (element.dataset.testid ?? element.tagName);
     return element.dataset.testid ?? element.getAttribute('aria-label') ?? element.tagName;`,
    { row },
  );

async function press(driver, key, row, expected, what) {
  await driver.actions().sendKeys(key).perform();
  await eventually(() => focused(driver, row), (now) => now === expected, `${what}: the focus on ${expected}`, 3_000);
}

/**
 * The kinds of rows: how to show one, the row (CSS), its enabled actions in order
 * (test ids, or labels where the buttons have none) and, where it is cheap to see,
 * what Enter on one of them (`enter.at`) must do rather than the row's own Enter.
 */
function rowKinds(state) {
  const openApp = async (driver) => {
    const { root } = state.fixture;
    if ((await statusPath(driver)) !== root) {
      await value(driver, 'await window.__TALVORU_TEST__.projects.open(args.id, args.root);', { id: state.pair, root });
      await eventually(() => statusPath(driver), (shown) => shown === root, 'app open');
    }
  };
  const showWorktrees = async (driver) => {
    await openApp(driver);
    await command(driver, 'show-worktrees');
    await waitFor(driver, 'worktrees-screen');
  };
  const terminalAt = (repository) => async (driver) => {
    const folder = state.fixture[repository];
    await eventually(() => recorded(state.fixture), (lines) => lines.includes(`terminal ${folder}`), `the terminal opened at ${folder}`);
    assert.equal(await statusPath(driver), state.fixture.root, 'the window still shows app: the row was not opened');
  };
  return [
    {
      name: 'home project',
      async show(driver) {
        await value(driver, 'window.__TALVORU_TEST__.projects.close();');
        await waitFor(driver, 'home-screen');
      },
      row: () => `[data-testid="project-row"][data-section="projects"][data-project-id="${state.pair}"]`,
      actions: ['project-row-actions'],
      enter: {
        at: 0,
        async check(driver) {
          await waitFor(driver, 'project-row-menu');
          assert.equal(await exists(driver, 'home-screen'), true, 'the project not opened');
          await driver.actions().sendKeys(Key.ESCAPE).perform();
          await eventually(() => exists(driver, 'project-row-menu'), (shown) => !shown, 'the menu closed');
        },
      },
    },
    {
      name: 'project member',
      async show(driver) {
        await openApp(driver);
        await command(driver, 'show-project-overview');
        await waitFor(driver, 'overview-table');
      },
      row: () => `[data-testid="member-row"][data-path="${state.fixture.other}"]`,
      actions: ['Open other in terminal', 'Open other in editor'],
      enter: { at: 0, check: terminalAt('other') },
    },
    {
      name: 'linked worktree',
      show: showWorktrees,
      row: () => `[data-testid="worktree-row"][data-path="${state.fixture.side}"]`,
      actions: ['worktree-compare', 'worktree-terminal', 'worktree-editor', 'worktree-remove'],
      enter: { at: 1, check: terminalAt('side') },
    },
    {
      name: 'main worktree',
      show: showWorktrees,
      row: () => `[data-testid="worktree-row"][data-path="${state.fixture.root}"]`,
      actions: ['worktree-terminal', 'worktree-editor'],
    },
    {
      name: 'stash',
      async show(driver) {
        await openApp(driver);
        await command(driver, 'stashes');
        await waitFor(driver, 'stash-row');
      },
      row: () => '[data-testid="stash-row"]',
      actions: ['stash-apply', 'stash-pop', 'stash-drop'],
      closes: true,
    },
    {
      name: 'remote',
      async show(driver) {
        await openApp(driver);
        await command(driver, 'remotes');
        await waitFor(driver, 'remote-row');
      },
      row: () => '[data-testid="remote-row"]',
      actions: ['remote-fetch', 'remote-fetch-prune', 'remote-remove'],
      closes: true,
    },
  ];
}

describe("the keys that walk a row's actions", () => {
  let driver;
  const state = { fixture: null, pair: null };

  before(async () => {
    state.fixture = makeFixture();
    const { root, other, recorder } = state.fixture;
    writeSettings({ terminalCommand: `${recorder} terminal {path}`, editorCommand: `${recorder} editor {path}` });
    driver = await openSession();
    await driver.manage().window().setRect({ width: 1440, height: 900 });
    state.pair = await value(driver, "return (await window.__TALVORU_TEST__.projects.create('Pair', [args.root, args.other])).id;", { root, other });
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (state.fixture) fs.rmSync(state.fixture.folder, { recursive: true, force: true });
  });

  for (const kind of rowKinds(state)) {
    test(`${kind.name}: ArrowRight and ArrowLeft walk the row and its actions${kind.enter ? ', and Enter on an action runs it' : ''}`, async () => {
      const { name, actions } = kind;
      const row = kind.row();
      // A sheet or menu left open by a kind that failed before this one.
      for (const open of ['sheet-close', 'project-row-menu']) if (await exists(driver, open)) await driver.actions().sendKeys(Key.ESCAPE).perform();
      await kind.show(driver);
      await eventually(() => value(driver, 'return document.querySelector(args.row) !== null;', { row }), Boolean, `${name}: the row shown`);
      await value(driver, 'document.querySelector(args.row).focus();', { row });
      await eventually(() => focused(driver, row), (now) => now === 'row', `${name}: the row focused`);

      // With Ctrl held the arrows are not the row's.
      await driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ARROW_RIGHT).keyUp(Key.CONTROL).perform();
      assert.equal(await focused(driver, row), 'row', `${name}: Ctrl+ArrowRight leaves the focus on the row`);

      for (const [at, action] of actions.entries()) {
        await press(driver, Key.ARROW_RIGHT, row, action, `${name}, ArrowRight ${at + 1}`);
        if (at === 0) await shot(driver, `rowactions-${name.replace(' ', '-')}.png`);
      }
      await press(driver, Key.ARROW_RIGHT, row, actions.at(-1), `${name}, ArrowRight past the last action`);
      for (const [at, action] of [...actions.slice(0, -1).entries()].reverse()) {
        await press(driver, Key.ARROW_LEFT, row, action, `${name}, ArrowLeft back to action ${at + 1}`);
      }
      await press(driver, Key.ARROW_LEFT, row, 'row', `${name}, ArrowLeft from the first action`);
      await press(driver, Key.ARROW_LEFT, row, 'row', `${name}, ArrowLeft on the row`);

      if (kind.enter) {
        await driver.actions().sendKeys(...Array(kind.enter.at + 1).fill(Key.ARROW_RIGHT)).perform();
        await eventually(() => focused(driver, row), (now) => now === actions[kind.enter.at], `${name}: on ${actions[kind.enter.at]}`, 3_000);
        await driver.actions().sendKeys(Key.ENTER).perform();
        await kind.enter.check(driver);
      }
      if (kind.closes) {
        await driver.actions().sendKeys(Key.ESCAPE).perform();
        await eventually(() => exists(driver, 'sheet-close'), (shown) => !shown, `${name}: the sheet closed`);
      }
    });
  }
});
