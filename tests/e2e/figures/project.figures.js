// Figures of the project view in the real window (bench/window.sh runs this;
// it is no test and asserts no time): a project of 200 repositories, from
// asking for the overview to the rows in sight drawn and answering a key, and how
// many summary reads ran at once while the view read them all.
import { after, before, test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage, openSession } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';
import { smallRepositories, writeIndex } from './homeList.js';

const REPOSITORIES = Number(process.env.PROJECT_REPOSITORIES ?? 200);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** 200 small repositories in one list project, known to index.sqlite; answers the project's id. */
function seedProject(base) {
  const { repos } = smallRepositories(base, REPOSITORIES, (i) => `member-${String(i).padStart(3, '0')}`);
  return JSON.parse(writeIndex([{ name: 'Many', paths: repos }])[0]).id;
}

let base;
before(() => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-figures-'));
});
after(() => fs.rmSync(base, { recursive: true, force: true }));

test('project view figures', async () => {
  const id = seedProject(base);
  writeSettings({ activeProject: id, layoutMode: 'graph' });
  const driver = await openSession();
  const shown = [];
  const reads = [];
  try {
    await eventually(() => driver.findElements(byTestId('status-path')).then((found) => found.length), (n) => n > 0, 'the project open', 30_000);
    await driver.manage().setTimeouts({ script: 120_000 });
    for (let round = 0; round < ROUNDS; round += 1) {
      // Records the most summary reads running at once, and when the key that
      // asks for the overview goes down.
      await inPage(driver, `
        const reads = (window.__reads = { most: 0, asked: null });
        window.__stopCounting?.();
        window.__stopCounting = window.__TALVORU_TEST__.overview.$subscribe(
          (_, state) => { reads.most = Math.max(reads.most, state.readsRunning); },
          { flush: 'sync', detached: true },
        );
        const onKey = (event) => {
          if (!event.ctrlKey || event.key !== '4') return;
          reads.asked = performance.now();
          window.removeEventListener('keydown', onKey, { capture: true });
        };
        window.addEventListener('keydown', onKey, { capture: true });`);
      await driver.actions().keyDown(Key.CONTROL).sendKeys('4').keyUp(Key.CONTROL).perform();
      // Interactive: every row in sight drawn (the table is a virtual list of
      // all of them), and Space on the first row selects it.
      const result = await inPage(driver, `
        const rows = () => document.querySelectorAll('[data-testid="member-row"]');
        const inSight = () => {
          const table = document.querySelector('[data-testid="overview-table"]');
          const body = table?.querySelector('[role="rowgroup"]');
          const drawn = rows();
          if (!body || drawn.length === 0 || Number(table.getAttribute('aria-rowcount')) !== args.count + 1) return false;
          return drawn.length >= Math.min(args.count, Math.ceil(body.clientHeight / drawn[0].offsetHeight));
        };
        await new Promise((resolve) => {
          const check = () => (inSight() ? resolve() : requestAnimationFrame(check));
          check();
        });
        const first = rows()[0];
        first.focus();
        first.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
        await new Promise((resolve) => {
          const check = () => (first.getAttribute('aria-selected') === 'true' ? resolve() : requestAnimationFrame(check));
          check();
        });
        const interactive = performance.now() - window.__reads.asked;
        first.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
        return interactive;`, { count: REPOSITORIES });
      if (!result.ok) throw new Error(JSON.stringify(result));
      shown.push(result.value);
      // Every summary read before the graph comes back.
      const started = Date.now();
      await eventually(
        () => inPage(driver, 'return window.__TALVORU_TEST__.overview.readsLeft;').then((r) => r.value),
        (left) => left === 0,
        'every summary read',
        120_000,
      );
      const done = await inPage(driver, 'window.__stopCounting(); return { ...window.__reads, readingMs: args.since };', { since: Date.now() - started });
      if (!done.ok) throw new Error(JSON.stringify(done));
      reads.push(done.value);
      await driver.actions().keyDown(Key.CONTROL).sendKeys('1').keyUp(Key.CONTROL).perform();
      await eventually(() => driver.findElements(byTestId('member-row')).then((found) => found.length), (n) => n === 0, 'the graph back');
    }
  } finally {
    await driver.quit();
    writeSettings(null);
  }
  console.log(`project view figures (${ROUNDS} rounds, medians):`);
  console.log(
    `  overview of ${REPOSITORIES} repositories (rows in sight) drawn and answering a key: ${median(shown).toFixed(0)} ms (rounds: ${shown
      .map((v) => v.toFixed(0))
      .join(' ')}; target 1000 ms)`,
  );
  console.log(
    `  summary reads at once: at most ${Math.max(...reads.map((r) => r.most))} (target 4); all ${REPOSITORIES} read ${median(reads.map((r) => r.readingMs)).toFixed(0)} ms after the rows answered`,
  );
});
