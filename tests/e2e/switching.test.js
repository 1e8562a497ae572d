// Leaving the project overview for another project while the repositories it
// walked are closed under their walks: the window goes on, switch after
// switch, and its log holds no fatal signal.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { byTestId, eventually, fatalLogLines, sleep } from './support.js';

const WAIT_MS = 20_000;
const SWITCHES = 10;

/** A repository of `count` commits on main, written by git fast-import. */
function history(folder, name, count) {
  const root = path.join(folder, name);
  fs.mkdirSync(root, { recursive: true });
  execFileSync('git', ['init', '--quiet', '--initial-branch=main'], { cwd: root });
  const lines = [];
  for (let at = 1; at <= count; at += 1) {
    const text = `change ${at}\n`;
    const message = `commit ${at}\n`;
    lines.push('commit refs/heads/main', `committer Fixture <fixture@example.com> ${1_700_000_000 + at} +0000`);
    lines.push(`data ${Buffer.byteLength(message)}`, message.trimEnd());
    lines.push(`M 644 inline file-${at % 50}.txt`, `data ${Buffer.byteLength(text)}`, text.trimEnd(), '');
  }
  execFileSync('git', ['fast-import', '--quiet'], { cwd: root, input: `${lines.join('\n')}\n` });
  execFileSync('git', ['reset', '--quiet', '--hard', 'main'], { cwd: root });
  return root;
}

function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-switching-')));
  const four = path.join(base, 'four');
  const two = path.join(base, 'two');
  for (const name of ['one', 'two', 'three', 'four']) history(four, name, 3000);
  for (const name of ['left', 'right']) history(two, name, 50);
  return { base, four, two };
}

const activeName = (driver) => inPage(driver, 'return window.__TALVORU_TEST__.projects.active?.name ?? null;').then((r) => r.value);

async function chooseInSwitcher(driver, name) {
  await driver.findElement(byTestId('project-switcher')).click();
  const item = await driver.wait(
    () =>
      driver.executeScript(
        `return [...document.querySelectorAll('[role="menuitem"]')]
           .find((e) => e.querySelector('.menu-item__label')?.textContent.trim() === arguments[0]) ?? null;`,
        name,
      ),
    WAIT_MS,
    `the switcher's item ${name}`,
  );
  await item.click();
  await eventually(() => activeName(driver), (active) => active === name, `${name} open`, WAIT_MS);
}

describe('switching projects from the project overview', () => {
  let driver;
  let fixture;
  before(async () => {
    fixture = makeFixture();
    driver = await openSession();
    for (const folder of [fixture.two, fixture.four]) {
      await inPage(driver, 'await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder });
      await eventually(
        () => inPage(driver, 'return window.__TALVORU_TEST__.projects.activeMembers.length;').then((r) => r.value),
        (count) => count === (folder === fixture.four ? 4 : 2),
        `the folder ${path.basename(folder)} scanned`,
        WAIT_MS,
      );
    }
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('ten switches away from the overview of four repositories leave the window running', async () => {
    for (let round = 1; round <= SWITCHES; round += 1) {
      // The graph walks on to the end of a long history: its walk pages while the overview opens and is left.
      const rows = await driver.wait(async () => (await driver.findElements(byTestId('commit-rows')))[0], WAIT_MS, 'the graph');
      await rows.click();
      await driver.actions().sendKeys(Key.END).perform();
      await driver.actions().keyDown(Key.CONTROL).sendKeys('4').keyUp(Key.CONTROL).perform();
      await eventually(() => driver.findElements(byTestId('project-view')).then((found) => found.length), (n) => n === 1, 'the overview', WAIT_MS);
      await sleep(40 * (round % 4)); // caught at another point of the walks each time
      await chooseInSwitcher(driver, 'two');
      await chooseInSwitcher(driver, 'four');
    }
    assert.equal((await inPage(driver, 'return 1 + 1;')).value, 2, 'the window answers');
    assert.deepEqual(fatalLogLines(), []);
  });
});
