// Branches, tags and history operations as a person runs them from the
// graph's menus, the sidebar and the in-progress banner, each result checked
// with git: create, switch, rename and delete branches (the force prompt for
// an unmerged one), tag and delete a tag, a merge stopped on conflicts
// resolved by side (with undo) and continued, an aborted merge, a rebase,
// a cherry-pick and a revert, and undo and redo of the last commit.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, exists, fileTextWhileWritten, fixtureRepository, git, openByDrop, openContextMenu, shotsFolder, writeSettings } from './support.js';

const gitOk = (cwd, ...args) => {
  try {
    git(cwd, ...args);
    return true;
  } catch {
    return false;
  }
};

function commitFiles(root, message, files) {
  for (const [name, content] of Object.entries(files)) fs.writeFileSync(path.join(root, name), content);
  git(root, 'add', '.');
  git(root, 'commit', '--quiet', '-m', message);
  return git(root, 'rev-parse', 'HEAD').trim();
}

// main: first, main change, add d. Side branches from first: topic and pick
// conflict with main in a.txt (topic in b.txt too), rebaser in b.txt; stray
// holds a commit of its own, so deleting it needs force.
function makeFixture() {
  const { folder, root } = fixtureRepository('branches');
  const first = commitFiles(root, 'first', { 'a.txt': 'base a\n', 'b.txt': 'base b\n', 'c.txt': 'c\n' });
  const hashes = { first };
  for (const [branch, files] of [
    ['topic', { 'a.txt': 'topic a\n', 'b.txt': 'topic b\n' }],
    ['pick', { 'a.txt': 'pick a\n' }],
    ['rebaser', { 'b.txt': 'rebaser b\n' }],
    ['stray', { 'c.txt': 'stray c\n' }],
  ]) {
    git(root, 'switch', '--quiet', '-c', branch, first);
    hashes[branch] = commitFiles(root, `${branch} change`, files);
  }
  git(root, 'switch', '--quiet', 'main');
  hashes.main = commitFiles(root, 'main change', { 'a.txt': 'main a\n', 'b.txt': 'main b\n' });
  hashes.addD = commitFiles(root, 'add d', { 'd.txt': 'd\n' });
  return { folder, root, hashes };
}

const head = (root) => git(root, 'rev-parse', 'HEAD').trim();
const currentBranch = (root) => git(root, 'branch', '--show-current').trim();
/**
 * Waits until git and the window both have `name` checked out: a branch's menu
 * offers merge and rebase onto it only once the window knows it is not current.
 */
async function onBranch(driver, root, name) {
  await eventually(() => currentBranch(root), (branch) => branch === name, `on ${name}`);
  await eventually(
    () => inPage(driver, 'return window.__TALVORU_TEST__.repo.currentBranch?.name ?? null;').then((result) => result.value),
    (branch) => branch === name,
    `the window on ${name}`,
  );
}
const branchNames = (root) => git(root, 'for-each-ref', '--format=%(refname:short)', 'refs/heads').split('\n').filter(Boolean).sort();
const unmerged = (root) => [...new Set(git(root, 'ls-files', '-u').split('\n').filter(Boolean).map((line) => line.split('\t')[1]))].sort();
const read = fileTextWhileWritten;
const gitDir = (root, name) => fs.existsSync(path.join(root, '.git', name));

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const textOrNull = (driver, testId) =>
  inPage(driver, `return document.querySelector('[data-testid="${testId}"]')?.textContent.trim() ?? null;`).then((r) => r.value);

async function click(driver, testId) {
  await eventually(() => exists(driver, testId), Boolean, `${testId} shown`);
  await driver.findElement(byTestId(testId)).click();
}

/** Waits for the graph to show `hash`, then opens its row's menu. */
const openCommitMenu = (driver, hash) =>
  openContextMenu(driver, `[data-testid="commit-rows"] [data-hash="${hash}"] [role="option"]`, 'commit-menu', `the row of ${hash.slice(0, 7)}`);

/** Waits for the graph's badge of `fullName`, then opens its menu. */
const openBadgeMenu = (driver, fullName) =>
  openContextMenu(driver, `[data-testid="commit-rows"] [data-ref="${fullName}"]`, 'ref-menu', `the badge of ${fullName}`);

/**
 * Chooses `item` in the ref menu of the sidebar row named `name`. A refs reload can redraw the row and close
 * the menu, so it opens the menu again, slower than a double click, until the item could be clicked.
 */
const sidebarRow = (name) => By.xpath(`//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${name}"]]`);

async function chooseInSidebarRowMenu(driver, name, item) {
  const row = sidebarRow(name);
  await eventually(
    async () => {
      const found = await driver.findElements(row);
      if (found.length === 0) return false;
      const opened = await driver.actions().contextClick(found[0]).perform().then(() => true, () => false);
      const shown = opened && (await eventually(() => exists(driver, item), Boolean, item, 1500).then(() => true, () => false));
      const clicked = shown && (await driver.findElement(byTestId(item)).click().then(() => true, () => false));
      if (!clicked) await new Promise((resolve) => setTimeout(resolve, 700));
      return clicked;
    },
    Boolean,
    `${item} in the menu of ${name}`,
  );
}

async function doubleClickSidebarRow(driver, name) {
  const row = By.xpath(`//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${name}"]]`);
  // A refs reload can redraw the row under the pointer; a stale row is found again.
  await eventually(
    async () => {
      const found = await driver.findElements(row);
      return found.length > 0 && driver.actions().doubleClick(found[0]).perform().then(() => true, () => false);
    },
    Boolean,
    `a double click on the sidebar row of ${name}`,
  );
}

async function typeName(driver, testId, value) {
  await eventually(() => exists(driver, testId), Boolean, `${testId} shown`);
  const field = await driver.findElement(byTestId(testId));
  await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await field.sendKeys(value);
  await eventually(() => field.getAttribute('value'), (now) => now === value, `${testId} reading ${value}`);
}

async function confirmDialog(driver, testId) {
  await eventually(() => exists(driver, testId), Boolean, `${testId} open`);
  await driver.findElement(By.css(`[data-testid="${testId}"] [data-testid="dialog-confirm"]`)).click();
  await eventually(() => exists(driver, testId).then((open) => !open), Boolean, `${testId} closed`);
}

/** Clicks the action of the newest toast whose message contains `text`. */
async function toastAction(driver, text) {
  const found = await eventually(
    () =>
      inPage(driver, `
        const toast = [...document.querySelectorAll('[data-testid="toast"]')].reverse()
          .find((element) => element.querySelector('[data-testid="toast-message"]')?.textContent.includes(args.text));
        const action = toast?.querySelector('[data-testid="toast-action"]');
        if (!action) return false;
        action.click();
        return true;`, { text }).then((r) => r.value),
    Boolean,
    `a toast reading ${text}`,
  );
  assert.equal(found, true);
}

const toastShown = (driver, text) =>
  eventually(
    () => inPage(driver, `return [...document.querySelectorAll('[data-testid="toast-message"]')].map((element) => element.textContent);`).then((r) => r.value),
    (messages) => messages.some((message) => message.includes(text)),
    `a toast reading ${text}`,
  );

async function bannerTitle(driver, expected) {
  return eventually(() => textOrNull(driver, 'in-progress-banner-title'), (title) => title === expected, `the banner title ${expected}`);
}

async function conflictMenu(driver, file, item) {
  await openContextMenu(driver, `[data-change-row][data-list="conflicts"][data-path="${file}"]`, item, `the conflict row of ${file}`);
  await click(driver, item);
}

async function showGraph(driver) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
  await eventually(() => exists(driver, 'graph-panel'), Boolean, 'the graph');
}

describe('branches and history operations', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({});
    driver = await openSession();
    await openByDrop(driver, fixture.root);
    await eventually(() => exists(driver, 'graph-panel'), Boolean, 'the graph');
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('a branch is created from a commit, switched to, renamed and deleted', async () => {
    const { root, hashes } = fixture;
    await openCommitMenu(driver, hashes.first);
    await click(driver, 'commit-menu-create-branch');
    await typeName(driver, 'branch-name', 'bad..name');
    await eventually(() => textOrNull(driver, 'branch-create-dialog'), (text) => text?.includes('Not a valid branch name.'), 'the name refused');
    await typeName(driver, 'branch-name', 'side');
    // Unticked, the new branch is only created.
    await driver.findElement(By.css('[data-testid="branch-create-dialog"] .checkbox')).click();
    await shot(driver, 'branches-create-dialog.png');
    await confirmDialog(driver, 'branch-create-dialog');
    await eventually(() => branchNames(root), (names) => names.includes('side'), 'side created');
    assert.equal(git(root, 'rev-parse', 'side').trim(), hashes.first);
    assert.equal(currentBranch(root), 'main');

    await openBadgeMenu(driver, 'refs/heads/side');
    await click(driver, 'ref-menu-checkout');
    await eventually(() => currentBranch(root), (branch) => branch === 'side', 'switched to side');
    await toastShown(driver, 'Switched to side');
    await openBadgeMenu(driver, 'refs/heads/main');
    await click(driver, 'ref-menu-checkout');
    await eventually(() => currentBranch(root), (branch) => branch === 'main', 'back on main');

    // Rename and delete from the sidebar's branch list.
    await click(driver, 'sidebar-button-local');
    await chooseInSidebarRowMenu(driver, 'side', 'ref-menu-rename');
    await typeName(driver, 'branch-name', 'side-renamed');
    await confirmDialog(driver, 'branch-rename-dialog');
    await eventually(() => branchNames(root), (names) => names.includes('side-renamed') && !names.includes('side'), 'side renamed');

    // A merged branch goes at once after the question.
    await chooseInSidebarRowMenu(driver, 'side-renamed', 'ref-menu-delete');
    await confirmDialog(driver, 'branch-delete-dialog');
    await eventually(() => branchNames(root), (names) => !names.includes('side-renamed'), 'side-renamed deleted');
    // Its row leaves the panel with the row motion; the rows below move up meanwhile.
    await eventually(() => driver.findElements(sidebarRow('side-renamed')).then((found) => found.length), (n) => n === 0, 'the row of side-renamed gone');

    // An unmerged one: git refuses, the forced question shows its output.
    await chooseInSidebarRowMenu(driver, 'stray', 'ref-menu-delete');
    await confirmDialog(driver, 'branch-delete-dialog');
    await eventually(() => exists(driver, 'branch-force-delete-dialog'), Boolean, 'the forced delete question');
    const question = await textOrNull(driver, 'branch-force-delete-dialog');
    assert.match(question, /Delete stray anyway\?/);
    assert.match(question, /not fully merged/);
    assert.ok(branchNames(root).includes('stray'), 'stray kept until confirmed');
    await shot(driver, 'branches-force-delete.png');
    await confirmDialog(driver, 'branch-force-delete-dialog');
    await eventually(() => branchNames(root), (names) => !names.includes('stray'), 'stray deleted by force');

    // A double click on a row checks its branch out and closes the panel.
    for (const name of ['pick', 'main']) {
      if (!(await exists(driver, 'sidebar-panel-local'))) await click(driver, 'sidebar-button-local');
      await doubleClickSidebarRow(driver, name);
      await eventually(() => currentBranch(root), (branch) => branch === name, `switched to ${name} by a double click`);
      await eventually(() => exists(driver, 'sidebar-panel-local'), (shown) => !shown, 'the panel closed');
    }
    // The rows chosen in the panel scoped the graph to main; the rest of the suite reads every branch.
    await eventually(() => inPage(driver, 'return window.__TALVORU_TEST__.graph.filters.scope;').then((r) => r.value), (scope) => scope.name === 'main', 'the graph scoped to main');
    await inPage(driver, 'window.__TALVORU_TEST__.graph.setScope({ kind: "all" });');
  });

  test("a badge's double click checks its branch out; two right clicks on it only open its menu", async () => {
    const { root } = fixture;
    const reflogBefore = git(root, 'reflog', '--format=%gs');
    const badge = (fullName) => By.css(`[data-testid="commit-rows"] [data-ref="${fullName}"]`);
    await eventually(() => driver.findElements(badge('refs/heads/rebaser')).then((found) => found.length > 0), Boolean, 'the badge of rebaser');
    // Both context clicks land on the same spot within the double-click time: the browser also reports a double click.
    await eventually(
      async () => {
        const [rebaser] = await driver.findElements(badge('refs/heads/rebaser'));
        return rebaser !== undefined && driver.actions().contextClick(rebaser).contextClick(rebaser).perform().then(() => true, () => false);
      },
      Boolean,
      'two right clicks on the badge of rebaser',
    );
    await eventually(() => exists(driver, 'ref-menu'), Boolean, 'the ref menu');
    await driver.findElement(byTestId('ref-menu')).sendKeys(Key.ESCAPE);
    await eventually(() => exists(driver, 'ref-menu'), (open) => !open, 'the ref menu closed');

    // A real double click on another badge switches; had the right clicks switched, git's reflog would say so.
    for (const name of ['pick', 'main']) {
      await eventually(
        async () => {
          const found = await driver.findElements(badge(`refs/heads/${name}`));
          return found.length > 0 && driver.actions().doubleClick(found[0]).perform().then(() => true, () => false);
        },
        Boolean,
        `a double click on the badge of ${name}`,
      );
      await eventually(() => currentBranch(root), (branch) => branch === name, `switched to ${name} by a double click`);
    }
    assert.equal(git(root, 'reflog', '--format=%gs'), `checkout: moving from pick to main\ncheckout: moving from main to pick\n${reflogBefore}`);
  });

  test('a tag is made from a commit and deleted from its badge', async () => {
    const { root, hashes } = fixture;
    await openCommitMenu(driver, hashes.first);
    await click(driver, 'commit-menu-tag');
    await typeName(driver, 'tag-name', 'v1');
    await confirmDialog(driver, 'tag-create-dialog');
    await eventually(() => gitOk(root, 'rev-parse', '--verify', '--quiet', 'refs/tags/v1'), Boolean, 'v1 tagged');
    assert.equal(git(root, 'rev-parse', 'v1').trim(), hashes.first);

    await openBadgeMenu(driver, 'refs/tags/v1');
    await click(driver, 'ref-menu-delete');
    await confirmDialog(driver, 'tag-delete-dialog');
    await eventually(() => gitOk(root, 'rev-parse', '--verify', '--quiet', 'refs/tags/v1'), (found) => !found, 'v1 deleted');
    await toastShown(driver, `Deleted tag v1; it pointed at ${hashes.first.slice(0, 7)}`);
  });

  test('a merge that stops on conflicts is resolved by side, with undo, and continued', async () => {
    const { root, hashes } = fixture;
    await openBadgeMenu(driver, 'refs/heads/topic');
    await click(driver, 'ref-menu-merge');
    await bannerTitle(driver, 'Merging topic into main · 2 conflicts');
    assert.deepEqual(unmerged(root), ['a.txt', 'b.txt']);
    await eventually(() => exists(driver, 'changes-conflicts'), Boolean, 'the conflicts list');
    await shot(driver, 'branches-merge-banner.png');

    // Ours for a.txt, then undo brings the conflict back.
    await conflictMenu(driver, 'a.txt', 'changes-menu-take-ours');
    await eventually(() => textOrNull(driver, 'dialog-content'), (text) => text?.includes("Use main's version of a.txt?"), 'the take-side question');
    await shot(driver, 'branches-take-side-dialog.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    // The index entry is written before the file: wait for both.
    await eventually(() => read(root, 'a.txt'), (text) => text === 'main a\n', "a.txt holds main's version");
    await eventually(() => unmerged(root), (paths) => JSON.stringify(paths) === '["b.txt"]', 'a.txt resolved');
    await bannerTitle(driver, 'Merging topic into main · 1 conflict');
    await toastAction(driver, "Used main's version of a.txt");
    await eventually(() => unmerged(root), (paths) => JSON.stringify(paths) === '["a.txt","b.txt"]', 'a.txt conflicted again');
    await bannerTitle(driver, 'Merging topic into main · 2 conflicts');

    // Theirs for both, then continue.
    for (const file of ['a.txt', 'b.txt']) {
      await conflictMenu(driver, file, 'changes-menu-take-theirs');
      await eventually(() => exists(driver, 'dialog-confirm'), Boolean, 'the take-side question');
      await driver.findElement(byTestId('dialog-confirm')).click();
      await eventually(() => read(root, file), (text) => text === `topic ${file[0]}\n`, `${file} holds topic's version`);
      await eventually(() => unmerged(root), (paths) => !paths.includes(file), `${file} resolved`);
    }
    await eventually(() => textOrNull(driver, 'in-progress-banner-hint'), (hint) => hint === 'Every conflict is marked resolved; continue or abort.', 'the clean hint');
    await click(driver, 'in-progress-continue');
    await eventually(() => gitDir(root, 'MERGE_HEAD'), (merging) => !merging, 'the merge concluded');
    const parents = git(root, 'log', '-1', '--format=%P').trim().split(' ');
    assert.deepEqual(parents, [hashes.addD, hashes.topic]);
    assert.match(git(root, 'log', '-1', '--format=%s'), /^Merge branch 'topic'/);
    await eventually(() => exists(driver, 'in-progress-banner'), (shown) => !shown, 'the banner gone');
  });

  test('an aborted merge leaves the repository as it was', async () => {
    const { root } = fixture;
    await showGraph(driver);
    const before = { head: head(root), status: git(root, 'status', '--porcelain=v2') };
    await openBadgeMenu(driver, 'refs/heads/pick');
    await click(driver, 'ref-menu-merge');
    await bannerTitle(driver, 'Merging pick into main · 1 conflict');
    await click(driver, 'in-progress-abort');
    await eventually(() => textOrNull(driver, 'dialog-content'), (text) => text?.includes('Abort the merge?'), 'the abort question');
    await shot(driver, 'branches-abort-dialog.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => gitDir(root, 'MERGE_HEAD'), (merging) => !merging, 'the merge aborted');
    assert.deepEqual({ head: head(root), status: git(root, 'status', '--porcelain=v2') }, before);
    await eventually(() => exists(driver, 'in-progress-banner'), (shown) => !shown, 'the banner gone');
  });

  test('a cherry-pick stopped on a conflict is resolved and continued; a clean revert commits', async () => {
    const { root, hashes } = fixture;
    await showGraph(driver);
    const onto = head(root);
    await openCommitMenu(driver, hashes.pick);
    await click(driver, 'commit-menu-cherry-pick');
    await bannerTitle(driver, 'Cherry-picking onto main · 1 conflict');
    assert.ok(await exists(driver, 'in-progress-skip'), 'a cherry-pick can be skipped');
    await conflictMenu(driver, 'a.txt', 'changes-menu-take-theirs');
    await eventually(() => exists(driver, 'dialog-confirm'), Boolean, 'the take-side question');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => read(root, 'a.txt'), (text) => text === 'pick a\n', "a.txt holds pick's version");
    await eventually(() => unmerged(root), (paths) => paths.length === 0, 'a.txt resolved');
    // Continue stays disabled until the window has read the resolved conflict too.
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="in-progress-continue"]')?.disabled === false;`).then((r) => r.value),
      Boolean,
      'continue enabled',
    );
    await click(driver, 'in-progress-continue');
    await eventually(() => gitDir(root, 'CHERRY_PICK_HEAD'), (picking) => !picking, 'the cherry-pick concluded');
    assert.equal(git(root, 'log', '-1', '--format=%s%n%P'), `pick change\n${onto}\n`);
    assert.equal(read(root, 'a.txt'), 'pick a\n');

    await showGraph(driver);
    const beforeRevert = head(root);
    await openCommitMenu(driver, hashes.addD);
    await click(driver, 'commit-menu-revert');
    await eventually(() => head(root), (now) => now !== beforeRevert, 'the revert committed');
    assert.equal(git(root, 'log', '-1', '--format=%s%n%P'), `Revert "add d"\n${beforeRevert}\n`);
    assert.equal(fs.existsSync(path.join(root, 'd.txt')), false);
    await toastShown(driver, 'Reverted 1 commit');
  });

  test('a rebase stopped on a conflict is aborted back to where it started', async () => {
    const { root, hashes } = fixture;
    await showGraph(driver);
    await openBadgeMenu(driver, 'refs/heads/rebaser');
    await click(driver, 'ref-menu-checkout');
    await onBranch(driver, root, 'rebaser');
    await openBadgeMenu(driver, 'refs/heads/main');
    await click(driver, 'ref-menu-rebase');
    await eventually(() => textOrNull(driver, 'in-progress-banner-title'), (title) => title?.startsWith('Rebasing') && title.endsWith('1 conflict'), 'the rebase banner');
    assert.ok(gitDir(root, 'rebase-merge') || gitDir(root, 'rebase-apply'), 'git holds a rebase');
    await click(driver, 'in-progress-abort');
    await eventually(() => textOrNull(driver, 'dialog-content'), (text) => text?.includes('Abort the rebase?'), 'the abort question');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => gitDir(root, 'rebase-merge') || gitDir(root, 'rebase-apply'), (rebasing) => !rebasing, 'the rebase aborted');
    assert.equal(currentBranch(root), 'rebaser');
    assert.equal(head(root), hashes.rebaser);
    await showGraph(driver);
    await openBadgeMenu(driver, 'refs/heads/main');
    await click(driver, 'ref-menu-checkout');
    await onBranch(driver, root, 'main');
  });

  test('the last commit is undone and redone: the reflog shows both moves, the index keeps its entries', async () => {
    const { root } = fixture;
    await showGraph(driver);
    // A change staged from outside stays staged through undo and redo.
    fs.writeFileSync(path.join(root, 'e.txt'), 'e\n');
    git(root, 'add', 'e.txt');
    const staged = git(root, 'ls-files', '-s', 'e.txt');
    const last = head(root);
    const parent = git(root, 'rev-parse', 'HEAD^').trim();
    // The staged change puts the working-tree row above the list: the rows move down once it shows.
    await eventually(() => exists(driver, 'working-tree-row'), Boolean, 'the working-tree row');

    await openCommitMenu(driver, last);
    await click(driver, 'commit-menu-undo');
    await eventually(() => head(root), (now) => now === parent, 'HEAD at the parent');
    assert.equal(currentBranch(root), 'main');
    assert.equal(git(root, 'ls-files', '-s', 'e.txt'), staged);
    // The undone commit's changes are staged: the index still holds its tree.
    assert.equal(git(root, 'diff', '--cached', '--name-status'), 'D\td.txt\nA\te.txt\n');
    assert.equal(git(root, 'reflog', '-1', '--format=%H'), `${parent}\n`);

    await toastAction(driver, `Undid ${last.slice(0, 7)}`);
    await eventually(() => head(root), (now) => now === last, 'HEAD back at the redone commit');
    assert.equal(git(root, 'reflog', '-3', '--format=%H').trim().split('\n').join(' '), `${last} ${parent} ${last}`);
    assert.equal(git(root, 'ls-files', '-s', 'e.txt'), staged);
    assert.equal(git(root, 'diff', '--cached', '--name-status'), 'A\te.txt\n');
    await toastShown(driver, `Redid ${last.slice(0, 7)}`);
  });
  test('a merge chosen in the picker or a branch menu names the branch as git by hand would', async () => {
    const { root, hashes } = fixture;
    await showGraph(driver);
    if (git(root, 'diff', '--cached', '--name-only').trim() !== '') git(root, 'commit', '--quiet', '-m', 'add e');
    const base = head(root);
    // feature-a changes c.txt as main then does; feature-b shares its name with a tag on an older commit.
    git(root, 'switch', '--quiet', '-c', 'feature-a');
    const a = commitFiles(root, 'feature-a change', { 'c.txt': 'feature a\n' });
    git(root, 'switch', '--quiet', '-c', 'feature-b', base);
    const b = commitFiles(root, 'feature-b change', { 'f.txt': 'feature b\n' });
    git(root, 'tag', 'feature-b', hashes.first);
    git(root, 'switch', '--quiet', 'main');
    const onMain = commitFiles(root, 'main c', { 'c.txt': 'main c\n' });
    await onBranch(driver, root, 'main');
    await eventually(
      () => inPage(driver, `return window.__TALVORU_TEST__.repo.refs.find((entry) => entry.fullName === 'refs/tags/feature-b')?.target ?? null;`).then((r) => r.value),
      (target) => target === hashes.first,
      'the tag feature-b read',
    );

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await eventually(() => exists(driver, 'palette-input'), Boolean, 'the palette');
    await driver.findElement(byTestId('palette-input')).sendKeys('Merge into current branch', Key.ENTER);
    await eventually(() => exists(driver, 'picker-input'), Boolean, 'the picker');
    await driver.findElement(byTestId('picker-input')).sendKeys('feature');
    // Branch rows wear their lane's colour, as the graph draws them.
    const icons = await eventually(
      () =>
        inPage(driver, `return [...document.querySelectorAll('[data-testid="picker-row"][data-key^="branch:"] svg')].map((icon) => icon.getAttribute('class'));`).then((r) => r.value),
      (classes) => classes.length === 2,
      'the rows of feature-a and feature-b',
    );
    assert.ok(icons.every((names) => /\btext-lane-[1-8]\b/.test(names)), icons.join(' | '));
    await shot(driver, 'branches-merge-picker.png');
    await driver.findElement(byTestId('picker-input')).sendKeys('-a', Key.ENTER);
    await bannerTitle(driver, 'Merging feature-a into main · 1 conflict');
    assert.deepEqual(unmerged(root), ['c.txt']);
    await openContextMenu(driver, '[data-change-row][data-list="conflicts"][data-path="c.txt"]', 'changes-menu-take-theirs', 'the conflict row of c.txt');
    assert.equal(await textOrNull(driver, 'changes-menu-take-theirs'), "Use feature-a's version");
    await click(driver, 'changes-menu-take-theirs');
    await eventually(() => exists(driver, 'dialog-confirm'), Boolean, 'the take-side question');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => unmerged(root), (paths) => paths.length === 0, 'c.txt resolved');
    await eventually(
      () => inPage(driver, `return document.querySelector('[data-testid="in-progress-continue"]')?.disabled === false;`).then((r) => r.value),
      Boolean,
      'continue enabled',
    );
    await click(driver, 'in-progress-continue');
    await eventually(() => gitDir(root, 'MERGE_HEAD'), (merging) => !merging, 'the merge concluded');
    assert.deepEqual(git(root, 'log', '-1', '--format=%P').trim().split(' '), [onMain, a]);
    assert.match(git(root, 'log', '-1', '--format=%s').trim(), /^Merge branch 'feature-a'(?: into main)?$/);

    // The branch's menu merges the branch, not the tag git would read for the bare name.
    await showGraph(driver);
    const merged = head(root);
    await openBadgeMenu(driver, 'refs/heads/feature-b');
    await click(driver, 'ref-menu-merge');
    await eventually(() => head(root), (now) => now !== merged, 'the merge committed');
    assert.deepEqual(git(root, 'log', '-1', '--format=%P').trim().split(' '), [merged, b]);
  });

  test("a branch's menu adds a worktree for it, then opens the worktree that holds it", async () => {
    const { root, folder } = fixture;
    await showGraph(driver);
    const worktreeOf = (branch) => {
      const blocks = git(root, 'worktree', 'list', '--porcelain').split('\n\n');
      const block = blocks.find((entry) => entry.includes(`branch refs/heads/${branch}\n`) || entry.endsWith(`branch refs/heads/${branch}`));
      return block ? block.split('\n')[0].replace(/^worktree /, '') : null;
    };
    await openBadgeMenu(driver, 'refs/heads/rebaser');
    assert.equal(await exists(driver, 'ref-menu-open-worktree'), false, 'no worktree holds rebaser yet');
    await click(driver, 'ref-menu-new-worktree');
    await eventually(() => exists(driver, 'add-worktree'), Boolean, 'the add dialog');
    await eventually(() => driver.findElement(byTestId('dialog-confirm')).isEnabled(), Boolean, 'the confirm button enabled');
    await shot(driver, 'branches-new-worktree.png');
    await driver.findElement(byTestId('dialog-confirm')).click();
    await eventually(() => worktreeOf('rebaser'), (found) => found !== null, 'a worktree holding rebaser');
    const added = worktreeOf('rebaser');
    assert.equal(added, path.join(folder, 'repo.worktrees', 'rebaser'), 'the existing branch, in the default folder');
    assert.equal(currentBranch(root), 'main');

    // Once the refs say so, the menu offers the worktree that holds the branch.
    await eventually(
      () => inPage(driver, `return window.__TALVORU_TEST__.repo.refs.find((entry) => entry.fullName === 'refs/heads/rebaser')?.worktree ?? null;`).then((r) => r.value),
      (held) => held !== null,
      'rebaser held by the worktree',
    );
    // Checking it out here is refused by git; the window names the worktree that holds it instead.
    await openBadgeMenu(driver, 'refs/heads/rebaser');
    await click(driver, 'ref-menu-checkout');
    await eventually(() => textOrNull(driver, 'held-worktree-path'), (shown) => shown === added, 'the held-worktree question');
    assert.equal(
      await driver.findElement(By.css('[data-testid="held-worktree-dialog"] .dialog__title')).getText(),
      'rebaser is checked out in another worktree',
    );
    await shot(driver, 'branches-held-worktree.png');
    await driver.findElement(By.css('[data-testid="held-worktree-dialog"] [data-testid="dialog-cancel"]')).click();
    await eventually(() => exists(driver, 'held-worktree-dialog'), (open) => !open, 'the question closed');
    assert.equal(currentBranch(root), 'main');

    await openBadgeMenu(driver, 'refs/heads/rebaser');
    await shot(driver, 'branches-open-worktree-menu.png');
    await click(driver, 'ref-menu-open-worktree');
    await eventually(() => inPage(driver, 'return window.__TALVORU_TEST__.repo.root;').then((r) => r.value), (open) => open === added, 'the worktree opened');
  });
});
