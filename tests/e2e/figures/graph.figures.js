// Figures of the commit graph in the real window (bench/window.sh runs this; it
// is no test and asserts no time): opening a repository of a million commits
// with a commit-graph file to its first rows drawn, and scrolling its graph at a
// steady speed, as the share of frames drawn within 16 ms.
//   GRAPH_COMMITS  size of the generated history (default 1000000; bench/walk.sh's
//                  repository of that size is used when it is there)
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inPage, openSession } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';

const COMMITS = Number(process.env.GRAPH_COMMITS ?? 1_000_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });

/** A linear history of COMMITS commits with 8 branch tips near the top, and its commit-graph file. */
function bigRepository() {
  const walkRepo = path.join(keep, `walk-${COMMITS}`);
  const repo = fs.existsSync(path.join(walkRepo, '.complete')) ? walkRepo : path.join(keep, `graph-${COMMITS}`);
  if (!fs.existsSync(path.join(repo, '.complete'))) {
    fs.rmSync(repo, { recursive: true, force: true });
    fs.mkdirSync(repo, { recursive: true });
    git(repo, 'init', '--quiet', '--initial-branch=main');
    const parts = [];
    for (let m = 1; m <= COMMITS; m += 1) {
      const message = `change ${m}\n`;
      parts.push(`commit refs/heads/main\nmark :${m}\ncommitter C <c@example.com> ${1500000000 + m * 17} +0000\ndata ${message.length}\n${message}`);
      if (m > 1) parts.push(`from :${m - 1}\n`);
      parts.push('\n');
    }
    for (let b = 0; b < 8; b += 1) parts.push(`reset refs/heads/big-${b}\nfrom :${COMMITS - b * 1000}\n\n`);
    execFileSync('git', ['fast-import', '--quiet'], { cwd: repo, input: parts.join(''), maxBuffer: 1 << 30 });
    fs.writeFileSync(path.join(repo, '.complete'), '');
  }
  if (!fs.existsSync(path.join(repo, '.git/objects/info/commit-graph'))) git(repo, 'commit-graph', 'write', '--reachable');
  return repo;
}

function smallRepository(base) {
  const repo = path.join(base, 'small');
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(repo, 'a.txt'), 'a\n');
  git(repo, 'add', 'a.txt');
  git(repo, '-c', 'user.name=C', '-c', 'user.email=c@example.com', 'commit', '--quiet', '-m', 'first');
  return repo;
}

test('graph figures', async () => {
  const big = bigRepository();
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-figures-'));
  const small = smallRepository(base);
  writeSettings(null);
  const driver = await openSession();
  const opened = [];
  let frames = [];
  try {
    await driver.manage().setTimeouts({ script: 120_000 });
    for (let round = 0; round < ROUNDS; round += 1) {
      await inPage(driver, 'await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
      await eventually(() => driver.findElements(byTestId('graph-row')).then((rows) => rows.length), (n) => n === 1, 'the small graph');
      const result = await inPage(driver, `
        const start = performance.now();
        const drawn = new Promise((resolve) => {
          const check = () => document.querySelectorAll('[data-testid="graph-row"]').length > 1;
          const observer = new MutationObserver(() => {
            if (!check()) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - start));
          });
          observer.observe(document.body, { subtree: true, childList: true });
        });
        void window.__TALVORU_TEST__.projects.openRepository(args.big);
        return await drawn;`, { big });
      opened.push(result.value);
    }
    // Steady scrolling: 2,400 px a second (about 100 rows), 4 s, frame to frame times.
    await eventually(() => driver.findElements(byTestId('graph-row')).then((rows) => rows.length), (n) => n > 10, 'the big graph');
    const scrolled = await inPage(driver, `
      const rows = document.querySelector('[data-testid="commit-rows"]');
      const times = [];
      await new Promise((resolve) => {
        let first = null;
        let last = null;
        const step = (now) => {
          if (first === null) first = now;
          if (last !== null) times.push(now - last);
          last = now;
          rows.scrollTop = ((now - first) / 1000) * 2400;
          if (now - first < 4000) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      });
      return times;`);
    frames = scrolled.value;
  } finally {
    await driver.quit();
    fs.rmSync(base, { recursive: true, force: true });
  }
  const within = frames.filter((ms) => ms <= 16.7).length / Math.max(1, frames.length);
  console.log(`graph figures (${ROUNDS} rounds, medians):`);
  console.log(`  opening ${COMMITS} commits (commit-graph file) to its first rows drawn: ${median(opened).toFixed(0)} ms (rounds: ${opened.map((v) => v.toFixed(0)).join(' ')}; target 300 ms)`);
  console.log(`  scrolling at 2,400 px/s: ${(within * 100).toFixed(1)}% of ${frames.length} frames within 16.7 ms, 95th percentile ${percentile(frames, 0.95).toFixed(1)} ms (target 95% within 16 ms)`);
});
