// Figures of the frame in the real window (bench/window.sh runs this; it is no
// test and asserts no time): process start to the home list drawn with 500
// known repositories and 50 projects; opening a repository of 80,000 commits to
// its branches in the sidebar; the proportional set size of the program and
// its web processes, empty and with that repository open. The start is timed
// on a window started without WebDriver, from the marks the page prints.
import { after, before, test } from 'node:test';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Builder, Capabilities } from 'selenium-webdriver';
import { binary, inPage } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';
import { smallRepositories, writeIndex } from './homeList.js';
import { memory } from './processes.js';

const REPOSITORIES = 500;
const PROJECTS = 50;
const COMMITS = Number(process.env.FRAME_COMMITS ?? 80_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });

/** 80,000 commits on main and 8 branches that fork from it, kept between runs. */
function bigRepository() {
  const repo = path.join(keep, `frame-${COMMITS}`);
  if (fs.existsSync(path.join(repo, '.complete'))) return repo;
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  const parts = [];
  for (let m = 1; m <= COMMITS; m += 1) {
    const message = `change ${m}\n`;
    const body = `${m}\n`;
    parts.push(`commit refs/heads/main\nmark :${m}\ncommitter C <c@example.com> ${1500000000 + m * 17} +0000\ndata ${message.length}\n${message}`);
    if (m > 1) parts.push(`from :${m - 1}\n`);
    parts.push(`M 100644 inline d${m % 16}/f${m % 97}\ndata ${body.length}\n${body}\n`);
  }
  for (let b = 0; b < 8; b += 1) parts.push(`reset refs/heads/big-${b}\nfrom :${COMMITS - b * 1000}\n\n`);
  execFileSync('git', ['fast-import', '--quiet'], { cwd: repo, input: parts.join('') });
  git(repo, 'reset', '--quiet', '--hard', 'main');
  fs.writeFileSync(path.join(repo, '.complete'), '');
  return repo;
}

/** 500 small repositories known to index.sqlite, in 50 projects of 10. */
function seedIndex(base) {
  const { repos } = smallRepositories(base, REPOSITORIES, (i) => `repo-${String(i).padStart(3, '0')}`);
  const projects = [];
  for (let p = 0; p < PROJECTS; p += 1) projects.push({ name: `Project ${p}`, paths: repos.slice(p * 10, p * 10 + 10) });
  writeIndex(projects);
  return repos;
}

/** The newest talvoru-e2e process and its start in ms since 1970. */
function programProcess() {
  const btime = Number(/^btime (\d+)/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]);
  const ticks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
  let newest = null;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readFileSync(`/proc/${name}/comm`, 'utf8').trim() !== path.basename(binary).slice(0, 15)) continue;
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const start = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
      if (!newest || start > newest.start) newest = { pid: Number(name), start };
    } catch {
      // gone meanwhile
    }
  }
  return { pid: newest.pid, startedAt: (btime + newest.start / ticks) * 1000 };
}

/** A session on the window as the program starts it: the page it loaded first, not reloaded. */
async function openWindow() {
  const capabilities = new Capabilities({ browserName: 'talvoru', 'webkitgtk:browserOptions': { binary, args: ['--automation'] } });
  const driver = await new Builder().usingServer(process.env.WEBDRIVER_URL).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 60_000, pageLoad: 30_000 });
  if ((await driver.getCurrentUrl()) !== 'app://app/index.html') await driver.get('app://app/index.html');
  return driver;
}

/**
 * Starts the program as a person would (no WebDriver, whose handshake comes
 * before the page loads) and reads the page's start-up marks from its stderr
 * (test builds hand them to `e2e_mark`): ms from the spawn to each mark.
 */
async function timedStart() {
  const spawned = Date.now();
  const child = spawn(binary, [], { env: { ...process.env, TALVORU_E2E: '1' }, stdio: ['ignore', 'ignore', 'pipe'] });
  const marks = {};
  try {
    await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error('the project list was not drawn within 30 s')), 30_000);
      child.stderr.on('data', (chunk) => {
        text += chunk;
        for (const [, name, at] of text.matchAll(/^talvoru-mark talvoru:(\S+) (\d+)$/gm)) marks[name] = Number(at) - spawned;
        if (marks['projects-drawn'] !== undefined) {
          clearTimeout(timer);
          resolve();
        }
      });
      child.on('exit', (code) => reject(new Error(`the program ended (${code}) before drawing the project list`)));
    });
  } finally {
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode === null ? child.on('exit', resolve) : resolve()));
  }
  return marks;
}

let base;
before(() => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-figures-'));
});
after(() => fs.rmSync(base, { recursive: true, force: true }));

test('frame figures', async () => {
  const big = bigRepository();
  seedIndex(base);
  writeSettings(null);

  const starts = [];
  for (let round = 0; round < ROUNDS; round += 1) starts.push(await timedStart());

  let empty = null;
  {
    const driver = await openWindow();
    try {
      const program = programProcess();
      await eventually(() => driver.findElements(byTestId('project-row')).then((rows) => rows.length), (n) => n > 0, 'the home list');
      await new Promise((r) => setTimeout(r, 2000));
      empty = memory(program.pid);
    } finally {
      await driver.quit();
    }
  }

  const driver = await openWindow();
  let opened = [];
  let withRepository = null;
  try {
    const program = programProcess();
    await eventually(() => driver.findElements(byTestId('project-row')).then((rows) => rows.length), (n) => n > 0, 'the home list');
    const small = path.join(base, 'repo-000');
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
    await (await driver.findElement(byTestId('sidebar-button-local'))).click();
    for (let round = 0; round < ROUNDS; round += 1) {
      const result = await inPage(driver, `
        const projects = window.__TALVORU_TEST__.projects;
        const shown = () => [...document.querySelectorAll('[data-testid="sidebar-panel-local"] [data-testid="side-row-name"]')]
          .some((row) => row.textContent.trim() === 'big-7');
        const start = performance.now();
        const drawn = new Promise((resolve) => {
          const check = () => { if (shown()) requestAnimationFrame(() => resolve(performance.now() - start)); else return false; return true; };
          const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        void projects.openRepository(args.big);
        const ms = await drawn;
        await projects.openRepository(args.small);
        return ms;`, { big, small });
      opened.push(result.value);
    }
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openRepository(args.big);', { big });
    await new Promise((r) => setTimeout(r, 2000));
    withRepository = memory(program.pid);
  } finally {
    await driver.quit();
  }

  const sum = (list) => list.reduce((total, entry) => total + entry.pss, 0);
  const mib = (kib) => (kib / 1024).toFixed(0);
  const byName = (list) => list.map((entry) => `${entry.name} ${mib(entry.pss)}`).join(', ');
  console.log(`frame figures (${ROUNDS} rounds, medians):`);
  const step = (name) => median(starts.map((marks) => marks[name] ?? NaN)).toFixed(0);
  console.log(`  start to home list drawn, ${REPOSITORIES} repositories and ${PROJECTS} projects: ${step('projects-drawn')} ms (target 500 ms); from the spawn: page navigation ${step('navigation')}, module ${step('module')}, settings ${step('settings')}, mounted ${step('mounted')}, projects loaded ${step('projects-loaded')} ms`);
  console.log(`  opening ${COMMITS} commits to its branches in the sidebar: ${median(opened).toFixed(0)} ms (rounds: ${opened.map((v) => v.toFixed(0)).join(' ')}; target 300 ms)`);
  console.log(`  memory (PSS, MiB): empty window ${mib(sum(empty))} (${byName(empty)}); with the repository open ${mib(sum(withRepository))} (${byName(withRepository)})`);
});
