// The project view's changes mode over a folder of three repositories, with
// members opened in turn by every way the window offers: each section lists
// its own repository's files, and every stage, unstage, discard, commit and
// amend made in a section lands in that section's repository and nowhere else,
// as git reports it. The commit keys act on the section the commit box names,
// and a question asked in the open repository goes when another one opens.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { chord, closeOverlays, press, shot, value } from './focusing.js';
import { openSession } from './session.js';
import { byTestId, eventually, exists, git as gitRaw, gone, openContextMenu, waitFor, writeSettings } from './support.js';

const NAMES = ['big-file', 'empty-repo', 'small'];
const git = (cwd, ...args) => gitRaw(cwd, ...args).trimEnd();

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-folderwrites-')));
  const folder = path.join(base, 'work');
  const roots = {};
  for (const name of NAMES) {
    const remote = path.join(base, 'remotes', `${name}.git`);
    git(base, 'init', '--quiet', '--bare', '--initial-branch=main', remote);
    const root = path.join(folder, name);
    fs.mkdirSync(root, { recursive: true });
    git(root, 'init', '--quiet', '--initial-branch=main');
    git(root, 'remote', 'add', 'origin', remote);
    git(root, 'config', 'user.name', 'Ana');
    git(root, 'config', 'user.email', 'ana@example.com');
    fs.writeFileSync(path.join(root, 'README.md'), `${name}\n`);
    fs.writeFileSync(path.join(root, 'notes.txt'), 'notes\n');
    git(root, 'add', '.');
    git(root, 'commit', '--quiet', '-m', 'first');
    git(root, 'push', '--quiet', '-u', 'origin', 'main');
    git(root, 'branch', 'topic');
    roots[name] = root;
  }
  return { base, folder, roots, remote: (name) => path.join(base, 'remotes', `${name}.git`) };
}

/** Every member back at its first commit with the same three changes: two edits and one new file of its own. */
function resetChanges(fixture) {
  for (const name of NAMES) {
    const root = fixture.roots[name];
    git(root, 'reset', '--quiet', '--hard', 'origin/main');
    git(root, 'clean', '-fdq');
    fs.writeFileSync(path.join(root, 'README.md'), `${name}, edited\n`);
    fs.writeFileSync(path.join(root, 'notes.txt'), 'notes, edited\n');
    fs.writeFileSync(path.join(root, `${name}.txt`), `${name} only\n`);
  }
}

/** Stops `root` in a merge whose one file conflicts, its other changes left as they are. */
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
}

const initialStatus = (name) => [' M README.md', ' M notes.txt', `?? ${name}.txt`];
const porcelain = (root) => git(root, '--no-optional-locks', 'status', '--porcelain').split('\n').filter(Boolean).sort();
/** What git reports of a member: its status lines, its last subject and its number of commits. */
const gitState = (root) => ({
  status: porcelain(root),
  subject: git(root, 'log', '-1', '--format=%s'),
  commits: Number(git(root, 'rev-list', '--count', 'HEAD')),
});
/** The lists a section should show, from git's status. */
function gitLists(root) {
  const lines = git(root, '--no-optional-locks', 'status', '--porcelain', '--untracked-files=all').split('\n').filter(Boolean);
  return {
    unstaged: lines.filter((line) => line[1] !== ' ').map((line) => line.slice(3)).sort(),
    staged: lines.filter((line) => line[0] !== ' ' && line[0] !== '?').map((line) => line.slice(3)).sort(),
  };
}

const shownSections = (driver) =>
  value(driver, `
    const paths = (section, list) => [...section.querySelectorAll('[data-change-row][data-list="' + list + '"]')].map((row) => row.dataset.path).sort();
    return [...document.querySelectorAll('[data-testid="folder-section"]')].map((section) => ({
      root: section.dataset.root, unstaged: paths(section, 'unstaged'), staged: paths(section, 'staged') }));`);
const statusPath = (driver) => value(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`);
const commitTarget = (driver) =>
  value(driver, `const target = document.querySelector('[data-testid="commit-box"] .commit-box__target');
    return target ? [...target.children].map((part) => part.textContent.trim()).join(' ') : null;`);

describe('writes in the folder changes of a project', () => {
  let driver;
  let fixture;

  /** Every member with changes has a section, and each lists exactly what git reports of its own repository. */
  async function sectionsMatchGit(what) {
    await eventually(
      async () => {
        const shown = (await shownSections(driver)).map(({ root, unstaged, staged }) => ({ root, unstaged, staged }));
        const wanted = NAMES.map((name) => fixture.roots[name])
          .filter((root) => porcelain(root).length > 0)
          .map((root) => ({ root, ...gitLists(root) }));
        return { shown, wanted };
      },
      ({ shown, wanted }) => JSON.stringify(shown) === JSON.stringify(wanted),
      `${what}: every section lists its own repository's files`,
      20_000,
    ).catch(async (error) => {
      await shot(driver, 'folderwrites-failed.png');
      throw error;
    });
  }

  const section = (name) => `[data-testid="folder-section"][data-root="${fixture.roots[name]}"]`;
  const clickIn = async (name, selector) => (await driver.findElement(By.css(`${section(name)} ${selector}`))).click();
  const clickRow = (name, list, file) => clickIn(name, `[data-change-row][data-list="${list}"][data-path="${file}"]`);
  async function typeSubject(text) {
    const field = await driver.findElement(byTestId('commit-subject'));
    await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    await field.sendKeys(text);
  }
  /** Stages `file` of `name`'s section by its key, and waits until git has it staged. */
  async function stageByKey(name, file) {
    await clickRow(name, 'unstaged', file);
    await press(driver, 's');
    await eventually(() => porcelain(fixture.roots[name]), (lines) => lines.some((line) => /^[AM] /.test(line) && line.endsWith(` ${file}`)), `${file} staged in ${name}`);
  }
  async function submit() {
    const button = await driver.findElement(byTestId('commit-submit'));
    await eventually(() => button.isEnabled(), Boolean, 'the commit button enabled').catch(async (error) => {
      await shot(driver, 'folderwrites-failed.png');
      throw error;
    });
    await button.click();
  }
  async function boxNames(name) {
    // Its commit context read: who commits.
    const author = () => value(driver, `return document.querySelector('[data-testid="commit-author"]')?.textContent.trim() ?? '';`);
    await eventually(async () => [await commitTarget(driver), await author()], ([target, by]) => target?.startsWith(`Commit to ${name} main`) && by.includes('Ana'), `the commit box naming ${name}`);
  }

  async function showChanges() {
    await chord(driver, [Key.CONTROL], '3');
    await waitFor(driver, 'folder-layout');
  }

  /** The ways of opening a member, each from anywhere in the project's changes mode back to it. */
  const openers = {
    palette: async (name) => {
      await chord(driver, [Key.CONTROL], 'k');
      await waitFor(driver, 'palette');
      await driver.findElement(byTestId('palette-input')).sendKeys(name);
      const id = `repo:${fixture.roots[name]}`;
      const row = await eventually(
        () => driver.findElements(By.css(`[data-testid="palette-row"][data-section="repos"][data-id="${id}"]`)),
        (rows) => rows.length === 1,
        `the palette's row of ${name}`,
      );
      await row[0].click();
    },
    // Alt+Down and Alt+Up step through the project's members in its order.
    switcher: async (name) => {
      const order = NAMES.map((each) => fixture.roots[each]);
      const from = order.indexOf(await statusPath(driver));
      const to = NAMES.indexOf(name);
      const step = (to - from + order.length) % order.length === 1 ? Key.ARROW_DOWN : Key.ARROW_UP;
      await chord(driver, [Key.ALT], step);
    },
    'overview Enter': async (name) => {
      await chord(driver, [Key.CONTROL], '4');
      await waitFor(driver, 'overview-table');
      await driver.findElement(By.css(`[data-testid="member-row"][data-path="${fixture.roots[name]}"]`)).click();
      await press(driver, Key.ENTER);
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots[name], `${name} opened from the overview`);
      await showChanges();
    },
    sidebar: async (name) => {
      await driver.findElement(byTestId('sidebar-button-repos')).click();
      await waitFor(driver, 'sidebar-panel-repos');
      await driver
        .findElement(By.xpath(`//*[@data-testid="sidebar-panel-repos"]//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${name}"]]`))
        .click();
    },
  };

  async function open(how, name) {
    await openers[how](name);
    await eventually(() => statusPath(driver), (shown) => shown === fixture.roots[name], `${name} opened by the ${how}`).catch(async (error) => {
      await shot(driver, `folderwrites-open-failed.png`);
      throw error;
    });
    await waitFor(driver, 'folder-layout');
  }

  // Each action in a member's section, and what git then reports of that member: its status lines,
  // and for a commit its subject and number of commits.
  const actions = [
    {
      what: 'stage a file by s',
      act: async (name) => {
        await clickRow(name, 'unstaged', 'README.md');
        await press(driver, 's');
      },
      status: (name) => ['M  README.md', ' M notes.txt', `?? ${name}.txt`],
    },
    {
      what: 'unstage it by u',
      act: async (name) => {
        await clickRow(name, 'staged', 'README.md');
        await press(driver, 'u');
      },
      status: initialStatus,
    },
    {
      what: 'stage a hunk from the diff',
      act: async (name) => {
        await clickRow(name, 'unstaged', 'README.md');
        const shown = () =>
          value(driver, `const viewer = document.querySelector('[data-testid="changes-viewer"]');
            return [viewer?.querySelector('[data-testid="diff-path"]')?.textContent ?? '',
              [...(viewer?.querySelectorAll('[data-testid="changes-hunk-apply"]') ?? [])].map((button) => button.textContent.trim())];`);
        await eventually(shown, ([path, buttons]) => path.includes('README.md') && buttons.join() === 'Stage hunk', `the diff of README.md in ${name}`);
        await driver.findElement(By.css('[data-testid="changes-viewer"] [data-testid="changes-hunk-apply"]')).click();
      },
      status: (name) => ['M  README.md', ' M notes.txt', `?? ${name}.txt`],
    },
    { what: 'stage all', act: (name) => clickIn(name, '[data-testid="changes-stage-all"]'), status: (name) => ['A  ' + `${name}.txt`, 'M  README.md', 'M  notes.txt'] },
    { what: 'unstage all', act: (name) => clickIn(name, '[data-testid="changes-unstage-all"]'), status: initialStatus },
    {
      what: 'discard a file',
      act: async (name) => {
        await clickRow(name, 'unstaged', 'notes.txt');
        await press(driver, Key.BACK_SPACE);
        await driver.findElement(By.css('[data-testid="discard-dialog"] [data-testid="dialog-confirm"]')).click();
      },
      status: (name) => [' M README.md', `?? ${name}.txt`],
    },
    {
      what: 'commit',
      act: async (name) => {
        await stageByKey(name, 'README.md');
        await boxNames(name);
        await typeSubject(`commit in ${name}`);
        await submit();
      },
      status: (name) => [`?? ${name}.txt`],
      subject: (name) => `commit in ${name}`,
      commits: 2,
    },
    {
      what: 'amend',
      act: async (name) => {
        await stageByKey(name, `${name}.txt`);
        await boxNames(name);
        await driver.findElement(byTestId('commit-amend')).click();
        await typeSubject(`amended in ${name}`);
        await submit();
      },
      status: () => [],
      subject: (name) => `amended in ${name}`,
      commits: 2,
    },
  ];

  /** Runs every action in `name`'s section, checking after each that only `name` changed, as git reports. */
  async function actEverywhere(how, name) {
    for (const action of actions) {
      const what = `${how}, ${action.what} in ${name}`;
      const before = Object.fromEntries(NAMES.map((each) => [each, gitState(fixture.roots[each])]));
      await sectionsMatchGit(`${what}: before`);
      await action.act(name);
      const wanted = {
        ...before,
        [name]: {
          status: action.status(name).sort(),
          subject: action.subject?.(name) ?? before[name].subject,
          commits: action.commits ?? before[name].commits,
        },
      };
      await eventually(
        () => Object.fromEntries(NAMES.map((each) => [each, gitState(fixture.roots[each])])),
        (now) => JSON.stringify(now) === JSON.stringify(wanted),
        `${what}: the write in ${name} only`,
        15_000,
      ).catch(async (error) => {
        await shot(driver, 'folderwrites-failed.png');
        throw error;
      });
      await sectionsMatchGit(`${what}: after`);
    }
  }

  async function startAt(name) {
    await closeOverlays(driver);
    resetChanges(fixture);
    await value(driver, 'await window.__TALVORU_TEST__.projects.show(args.root);', { root: fixture.roots[name] });
    await eventually(() => statusPath(driver), (shown) => shown === fixture.roots[name], `${name} open`);
    await showChanges();
    await sectionsMatchGit(`started at ${name}`);
  }

  before(async () => {
    fixture = makeFixture();
    writeSettings({ theme: 'dark' });
    driver = await openSession();
    await value(driver, 'await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder: fixture.folder });
    await eventually(
      () => value(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.map((m) => m.path);'),
      (paths) => JSON.stringify(paths) === JSON.stringify(NAMES.map((name) => fixture.roots[name])),
      'the folder scanned into three members',
      20_000,
    );
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('every write lands in the repository its section names, whichever member was opened before', async () => {
    for (const how of Object.keys(openers)) {
      await startAt('small');
      await open(how, 'big-file');
      await open(how, 'empty-repo');
      await actEverywhere(how, 'big-file');
      if (how === 'palette') await shot(driver, 'folderwrites-after-palette.png');
      await open(how, 'big-file');
      await actEverywhere(`${how} and back`, 'empty-repo');
    }
  });

  test('the commit keys commit the section the commit box names', async () => {
    await startAt('small');
    await open('palette', 'big-file');
    await open('palette', 'empty-repo');
    const before = Object.fromEntries(NAMES.map((each) => [each, gitState(fixture.roots[each])]));
    const only = async (name, subject, what) =>
      eventually(
        () => Object.fromEntries(NAMES.map((each) => [each, gitState(fixture.roots[each]).subject])),
        (now) => NAMES.every((each) => now[each] === (each === name ? subject : before[each].subject)),
        what,
        15_000,
      );

    // Ctrl+Enter in the subject of a member that is not the open repository.
    await stageByKey('big-file', 'README.md');
    await boxNames('big-file');
    await typeSubject('by the keys');
    await chord(driver, [Key.CONTROL], Key.ENTER);
    await only('big-file', 'by the keys', 'Ctrl+Enter committing in big-file only');
    await shot(driver, 'folderwrites-commit-keys.png');

    // Shift+Ctrl+Enter in the open repository's section commits and pushes it.
    await stageByKey('empty-repo', 'README.md');
    await boxNames('empty-repo');
    await typeSubject('pushed by the keys');
    await chord(driver, [Key.SHIFT, Key.CONTROL], Key.ENTER);
    await eventually(
      () => git(fixture.remote('empty-repo'), 'log', '-1', '--format=%s', 'main'),
      (subject) => subject === 'pushed by the keys',
      'empty-repo committed and pushed',
      20_000,
    );
    assert.equal(git(fixture.roots['empty-repo'], 'log', '-1', '--format=%s'), 'pushed by the keys');
    assert.equal(git(fixture.roots['big-file'], 'log', '-1', '--format=%s'), 'by the keys');
    assert.equal(git(fixture.roots.small, 'log', '-1', '--format=%s'), 'first');
    assert.equal(git(fixture.remote('big-file'), 'log', '-1', '--format=%s', 'main'), 'first');
    await sectionsMatchGit('after the commit keys');
  });

  test('a question asked in the open repository goes when another member opens, and nothing is written', async () => {
    const questions = [
      {
        what: 'discarding a file',
        dialog: 'discard-dialog',
        ask: async () => {
          await clickRow('big-file', 'unstaged', 'notes.txt');
          await press(driver, Key.BACK_SPACE);
        },
      },
      {
        what: 'deleting a branch',
        dialog: 'branch-delete-dialog',
        ask: async () => {
          if (!(await exists(driver, 'sidebar-panel-local'))) await driver.findElement(byTestId('sidebar-button-local')).click();
          await openContextMenu(driver, '[data-testid="sidebar-panel-local"] [data-key="refs/heads/topic"] [role="option"]', 'ref-menu-delete', 'topic');
          await driver.findElement(byTestId('ref-menu-delete')).click();
        },
      },
      {
        what: 'aborting a merge',
        dialog: 'dialog-content',
        // Both members stop in a merge on a conflict of their own.
        setUp: () => ['big-file', 'empty-repo'].forEach((name) => stopInMerge(fixture.roots[name])),
        ask: async () => {
          await chord(driver, [Key.CONTROL], '1');
          await waitFor(driver, 'in-progress-abort');
          await driver.findElement(byTestId('in-progress-abort')).click();
        },
        tearDown: () =>
          ['big-file', 'empty-repo'].forEach((name) => {
            git(fixture.roots[name], 'merge', '--abort');
            git(fixture.roots[name], 'branch', '--quiet', '-D', 'side');
          }),
      },
    ];
    for (const question of questions) {
      await startAt('small');
      question.setUp?.();
      await open('palette', 'big-file');
      const before = NAMES.map((name) => [gitState(fixture.roots[name]), git(fixture.roots[name], 'branch', '--list', 'topic')]);
      await question.ask();
      await waitFor(driver, question.dialog, `${question.what}: the question`);
      await chord(driver, [Key.ALT], Key.ARROW_DOWN);
      await eventually(() => statusPath(driver), (shown) => shown === fixture.roots['empty-repo'], `${question.what}: empty-repo opened`);
      await gone(driver, question.dialog);
      const now = NAMES.map((name) => [gitState(fixture.roots[name]), git(fixture.roots[name], 'branch', '--list', 'topic')]);
      assert.deepEqual(now, before, `${question.what}: nothing written`);
      question.tearDown?.();
      await showChanges();
    }
  });
});
