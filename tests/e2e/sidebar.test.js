// The sidebar's panels as a person uses them on a repository made by git: a
// branch chosen by click or by arrows scopes the graph, a deleted branch's row
// leaves with the row motion, a branch's menu opens whole past the panel's
// edge, and the worktrees panel shows the worktrees screen, opens a
// worktree's menu and opens the worktree itself with Enter.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, commitFile, eventually, exists, fixtureRepository, git, gone, identify, openByDrop, openContextMenu, shotsFolder, waitFor, writeSettings } from './support.js';

function makeFixture() {
  const { folder, root } = fixtureRepository('sidebar');
  const commit = (file, text, message) => {
    fs.writeFileSync(path.join(root, file), text);
    git(root, 'add', file);
    git(root, 'commit', '--quiet', '-m', message);
  };
  commit('base.txt', 'base\n', 'base');
  git(root, 'checkout', '--quiet', '-b', 'feature');
  commit('feature.txt', 'feature\n', 'feature work');
  git(root, 'checkout', '--quiet', 'main');
  commit('main.txt', 'main\n', 'main work');
  git(root, 'branch', 'merged');
  const worktree = path.join(folder, 'side-wt');
  git(root, 'worktree', 'add', '--quiet', worktree, '-b', 'wt/side');
  const marker = path.join(folder, 'opened.txt');
  const recorder = path.join(folder, 'record-open');
  fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${marker}'\n`, { mode: 0o755 });
  // Another repository, with branches of its own, to open under the panel.
  const other = path.join(folder, 'other');
  fs.mkdirSync(other);
  git(other, 'init', '--quiet', '--initial-branch=other-main');
  identify(other);
  commitFile(other, 'o.txt', 'o\n', 'other base');
  git(other, 'branch', 'other-topic');
  return { folder, root, worktree, marker, recorder, other };
}

const value = async (driver, body, args) => {
  const result = await inPage(driver, body, args);
  if (!result.ok) throw new Error(result.error);
  return result.value;
};

const sideRow = (panel, name) =>
  By.xpath(`//*[@data-testid="sidebar-panel-${panel}"]//*[@data-testid="side-row"][.//*[@data-testid="side-row-name" and text()="${name}"]]`);
const rowNames = (driver, panel) =>
  value(driver, 'return [...document.querySelectorAll(`[data-testid="sidebar-panel-${args.panel}"] [data-testid="side-row-name"]`)].map((e) => e.textContent.trim());', { panel });
const scope = (driver) => value(driver, 'return window.__TALVORU_TEST__.graph.filters.scope;');
const subjects = (driver) => value(driver, 'return window.__TALVORU_TEST__.graph.commits.heldRows().map((c) => c.subject);');

async function openPanel(driver, panel) {
  if (!(await exists(driver, `sidebar-panel-${panel}`))) await driver.findElement(byTestId(`sidebar-button-${panel}`)).click();
  await waitFor(driver, `sidebar-panel-${panel}`);
}

async function shot(driver, name) {
  await value(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

describe('the sidebar', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({ editorCommand: `${fixture.recorder} editor {path}`, terminalCommand: `${fixture.recorder} terminal {path}` });
    driver = await openSession();
    await openByDrop(driver, fixture.root);
    await eventually(() => subjects(driver), (list) => list.length === 3, 'the whole graph');
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  test('a branch chosen by click scopes the graph to it, and arrowing through branches scopes it once, to the last', async () => {
    await openPanel(driver, 'local');
    await eventually(() => rowNames(driver, 'local'), (names) => names.length === 4, 'the local branches');
    await driver.findElement(sideRow('local', 'feature')).click();
    await eventually(() => scope(driver), (now) => now.kind === 'ref' && now.fullName === 'refs/heads/feature', 'the graph scoped to feature');
    await eventually(() => subjects(driver), (list) => JSON.stringify(list) === JSON.stringify(['feature work', 'base']), "feature's history");
    assert.equal(await exists(driver, 'sidebar-panel-local'), true, 'a choice keeps the panel open');

    // Every scope the graph takes while the arrows move from the first row to the last.
    await value(driver, `
      const graph = window.__TALVORU_TEST__.graph;
      window.__scopes = [];
      window.__stopScopes = graph.$subscribe(() => {
        const text = JSON.stringify(graph.filters.scope);
        if (window.__scopes.at(-1) !== text) window.__scopes.push(text);
      });`);
    const names = await rowNames(driver, 'local');
    await driver.findElement(sideRow('local', names[0])).click();
    await driver.actions().sendKeys(...Array(names.length - 1).fill(Key.ARROW_DOWN)).perform();
    const last = names.at(-1);
    await eventually(() => scope(driver), (now) => now.kind === 'ref' && now.name === last, `the graph scoped to ${last}`);
    const seen = await value(driver, 'window.__stopScopes(); return window.__scopes.map((text) => JSON.parse(text).name);');
    const first = names[0] === 'feature' ? [] : [names[0]];
    assert.deepEqual(seen, [...first, last], 'one scope for the click, one after the arrows rested');
    await driver.findElement(sideRow('local', 'merged')).click();
    await eventually(() => scope(driver), (now) => now.name === 'merged', 'the graph scoped to merged');
  });

  test("a deleted branch's row leaves the panel with the row motion", async () => {
    await openPanel(driver, 'local');
    await value(driver, `
      window.__leaving = [];
      window.__motion = new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.target.classList?.contains('row-motion-leave-active')) window.__leaving.push(change.target.dataset.key);
        }
      });
      window.__motion.observe(document.querySelector('[data-testid="sidebar-panel-local"]'), { subtree: true, attributes: true, attributeFilter: ['class'] });`);
    await openContextMenu(driver, '[data-testid="sidebar-panel-local"] [data-key="refs/heads/merged"] [role="option"]', 'ref-menu-delete', 'the row of merged');
    await driver.findElement(byTestId('ref-menu-delete')).click();
    await waitFor(driver, 'branch-delete-dialog');
    await driver.findElement(By.css('[data-testid="branch-delete-dialog"] [data-testid="dialog-confirm"]')).click();
    await eventually(() => rowNames(driver, 'local'), (names) => !names.includes('merged'), 'merged gone from the panel');
    assert.equal(git(fixture.root, 'branch', '--list', 'merged'), '');
    const leaving = await value(driver, 'window.__motion.disconnect(); return window.__leaving;');
    assert.ok(leaving.includes('refs/heads/merged'), `the row of merged played its leaving motion: ${JSON.stringify(leaving)}`);
  });

  test("a branch's menu opens whole beyond the panel's edge, inside the window", async () => {
    await openPanel(driver, 'local');
    // Opened near the panel's right edge, the menu must reach well beyond it.
    await openContextMenu(driver, '[data-testid="sidebar-panel-local"] [data-key="refs/heads/feature"] [role="option"]', 'ref-menu', 'the row of feature', {
      nearRight: true,
    });
    // What a person sees at the right end of each item: the menu itself, not what lies beside the panel.
    const seen = await value(driver, `
      const menu = document.querySelector('[data-testid="ref-menu"]');
      const panel = document.querySelector('[data-testid="sidebar-panel-local"]').getBoundingClientRect();
      const box = menu.getBoundingClientRect();
      const items = [...menu.querySelectorAll('[role="menuitem"]')].map((item) => {
        const rect = item.getBoundingClientRect();
        const hit = document.elementFromPoint(rect.right - 6, rect.top + rect.height / 2);
        return { text: item.textContent.trim(), whole: hit !== null && menu.contains(hit) };
      });
      return { menuRight: box.right, panelRight: panel.right, windowWidth: window.innerWidth, items };`);
    assert.ok(seen.menuRight > seen.panelRight + 40, `the menu reaches past the panel: ${JSON.stringify(seen)}`);
    assert.ok(seen.menuRight <= seen.windowWidth - 8, 'the menu stays inside the window');
    assert.ok(seen.items.some((item) => item.text.startsWith('Create branch')), JSON.stringify(seen.items));
    assert.deepEqual(seen.items.filter((item) => !item.whole).map((item) => item.text), [], 'every item is drawn to its end');
    await shot(driver, 'sidebar-branch-menu.png');
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await gone(driver, 'ref-menu');
    assert.equal(await exists(driver, 'sidebar-panel-local'), true, 'Escape closes the menu, not the panel');
  });

  test('the worktrees panel shows the worktrees screen, offers a row menu, and Enter opens the worktree', async () => {
    await openPanel(driver, 'worktrees');
    await eventually(() => rowNames(driver, 'worktrees'), (names) => names.length === 2, 'the two worktrees');
    const show = await driver.findElement(byTestId('sidebar-show-worktrees'));
    assert.equal(await show.getAttribute('aria-pressed'), 'false');
    await show.click();
    await waitFor(driver, 'worktrees-screen');
    await gone(driver, 'sidebar-panel-worktrees');

    await openPanel(driver, 'worktrees');
    assert.equal(await driver.findElement(byTestId('sidebar-show-worktrees')).getAttribute('aria-pressed'), 'true');
    const wtRow = `[data-testid="sidebar-panel-worktrees"] [data-key="${fixture.worktree}"] [role="option"]`;
    await openContextMenu(driver, wtRow, 'worktree-menu', 'the row of side-wt');
    const items = await value(driver, 'return [...document.querySelectorAll(\'[data-testid="worktree-menu"] [role="menuitem"]\')].map((e) => e.textContent.trim());');
    assert.deepEqual(items, ['Compare with main', 'Open in terminal', 'Open in editor']);
    await shot(driver, 'sidebar-worktrees.png');
    await driver.findElement(byTestId('worktree-menu-editor')).click();
    await eventually(() => (fs.existsSync(fixture.marker) ? fs.readFileSync(fixture.marker, 'utf8') : ''), (text) => text !== '', 'the editor started');
    assert.equal(fs.readFileSync(fixture.marker, 'utf8'), `editor ${fixture.worktree}\n`);
    assert.equal(await exists(driver, 'sidebar-panel-worktrees'), true, 'the menu closed back into the panel');

    await driver.findElement(By.css(wtRow)).click();
    await driver.actions().sendKeys(Key.ENTER).perform();
    await gone(driver, 'sidebar-panel-worktrees');
    await eventually(
      () => value(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`),
      (shown) => shown === fixture.worktree,
      'the worktree open',
    );
  });

  test('a repository opened under the open branches panel lists its branches there', async () => {
    await openPanel(driver, 'local');
    await eventually(() => value(driver, 'return document.activeElement?.closest(\'[data-testid="sidebar-panel-local"]\') != null;'), (inside) => inside, 'the focus in the panel');
    await value(driver, 'void window.__TALVORU_TEST__.projects.openRepository(args.other);', { other: fixture.other });
    await eventually(() => rowNames(driver, 'local'), (names) => names.includes('other-main') && names.includes('other-topic'), "the other repository's branches in the panel");
    await eventually(() => value(driver, 'return window.__TALVORU_TEST__.repo.readyRoot();'), (root) => root === fixture.other, 'the other repository open');
    assert.equal(await exists(driver, 'sidebar-panel-local'), true, 'the panel stays open once the repository is ready');
  });
});
