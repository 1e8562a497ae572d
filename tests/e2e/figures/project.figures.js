// Figures of the project view in the real window (bench/window.sh runs this;
// it is no test and asserts no time): a project of 200 repositories, from
// asking for the overview to the rows in sight drawn and answering a key, and how
// many summary reads ran at once while the view read them all.
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { binary, inPage, openSession } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';

const REPOSITORIES = Number(process.env.PROJECT_REPOSITORIES ?? 200);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const dataFolder = path.join(process.env.XDG_DATA_HOME ?? path.join(os.homedir(), '.local/share'), 'dev.talvoru.app');
const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' });

/** 200 small repositories in one list project, known to index.sqlite; answers the project's id. */
function seedProject(base) {
  const template = path.join(base, 'template');
  fs.mkdirSync(template, { recursive: true });
  git(template, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(template, 'README.md'), 'x\n');
  git(template, 'add', 'README.md');
  git(template, 'commit', '--quiet', '-m', 'first');
  const repos = [];
  for (let i = 0; i < REPOSITORIES; i += 1) {
    const repo = path.join(base, `member-${String(i).padStart(3, '0')}`);
    fs.cpSync(template, repo, { recursive: true });
    repos.push(repo);
  }
  const requests = [{ command: 'project_create', args: { name: 'Many', paths: repos } }];
  for (const repo of repos) requests.push({ command: 'refresh_repository', args: { path: repo, dirty: false } });
  fs.rmSync(dataFolder, { recursive: true, force: true });
  fs.mkdirSync(dataFolder, { recursive: true });
  const out = execFileSync(invokeBinary, ['--data-dir', dataFolder, '--stdin'], {
    input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n',
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  return JSON.parse(out.split('\n')[0]).id;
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
