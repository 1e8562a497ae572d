// Figures of the commit graph in the real window (bench/window.sh runs this; it
// is no test and asserts no time): opening a repository of a million commits
// with a commit-graph file to its first rows drawn, and scrolling its graph at a
// steady speed, as the share of frames drawn within 16 ms; and a commit's diff of
// 50,000 lines in the review screen: opened, and scrolled the same way.
//   GRAPH_COMMITS  size of the generated history (default 1000000; bench/walk.sh's
//                  repository of that size is used when it is there)
//   DIFF_LINES     lines of the big diff (default 50000: as many removed as added)
// One of them alone: --test-name-pattern='diff figures' (or 'graph figures').
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { inPage, openSession } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';
import { DIFF_LINES, openDiffWindow } from './diffRepository.js';

const COMMITS = Number(process.env.GRAPH_COMMITS ?? 1_000_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
/** The share of frame times within one frame at 60 Hz. */
const share = (frames) => frames.filter((ms) => ms <= 16.7).length / Math.max(1, frames.length);
// Frame times jitter about the 16.7 ms refresh, so the share above misses half the
// frames even of a page at rest. A frame drawn in time for its refresh is one that
// missed none: less than one and a half refreshes after the one before.
const onTime = (frames) => frames.filter((ms) => ms < 25).length / Math.max(1, frames.length);
const frameLine = (frames, idle) =>
  `${(onTime(frames) * 100).toFixed(1)}% of ${frames.length} frames in time for their refresh (at rest ${(onTime(idle) * 100).toFixed(1)}%; target 95%), ` +
  `${(share(frames) * 100).toFixed(1)}% within 16.7 ms (at rest ${(share(idle) * 100).toFixed(1)}%), 95th percentile ${percentile(frames, 0.95).toFixed(1)} ms`;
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
  let idle = [];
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
    const scrolled = await inPage(driver, steadyScroll('[data-testid="commit-rows"]'));
    frames = scrolled.value.times;
    idle = scrolled.value.idle;
  } finally {
    await driver.quit();
    fs.rmSync(base, { recursive: true, force: true });
  }
  console.log(`graph figures (${ROUNDS} rounds, medians):`);
  console.log(`  opening ${COMMITS} commits (commit-graph file) to its first rows drawn: ${median(opened).toFixed(0)} ms (rounds: ${opened.map((v) => v.toFixed(0)).join(' ')}; target 300 ms)`);
  console.log(`  scrolling at 2,400 px/s: ${frameLine(frames, idle)}`);
});

// Waits in the page for `check` after `act`, to the frame after it holds.
const timed = `
  const start = performance.now();
  const drawn = new Promise((resolve) => {
    const done = () => { requestAnimationFrame(() => resolve(performance.now() - start)); };
    const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); done(); } });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  act();
  return await drawn;`;

// Frame-to-frame times for 1 s at rest (the floor of the share below: a page that
// draws nothing still misses 16.7 ms on some frames), then while the element
// scrolls down at 2,400 px a second for 4 s.
const steadyScroll = (selector) => `
  const body = document.querySelector(${JSON.stringify(selector)});
  body.scrollTop = 0;
  const idle = [];
  await new Promise((resolve) => {
    let first = null;
    let last = null;
    const step = (now) => {
      if (first === null) first = now;
      if (last !== null) idle.push(now - last);
      last = now;
      if (now - first < 1000) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  const times = [];
  await new Promise((resolve) => {
    let first = null;
    let last = null;
    const step = (now) => {
      if (first === null) first = now;
      if (last !== null) times.push(now - last);
      last = now;
      body.scrollTop = ((now - first) / 1000) * 2400;
      if (now - first < 4000) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  return { times, idle, reached: body.scrollTop };`;

test('diff figures', async () => {
  const bigPath = 'src/table.ts';
  const { driver, value } = await openDiffWindow();
  const figures = {};
  try {
    // Whether the diff of row `index` has come in full.
    const loaded = (index) => value('const graph = window.__TALVORU_TEST__.graph; return graph.detail?.hash === graph.commits.at(args.index).hash && !graph.detail.loading;', { index });
    // The big file passes its guard once, as a person asks to see it.
    await value('window.__TALVORU_TEST__.graph.select(1);');
    await eventually(() => loaded(1), Boolean, 'the big commit', 120_000);
    await value('window.__TALVORU_TEST__.review.reveal(args.bigPath); window.__TALVORU_TEST__.review.select(args.bigPath);', { bigPath });
    const bigDrawn = `
      const pane = () => document.querySelector('[data-testid="review-diff"]');
      let check = () => pane()?.dataset.path === args.bigPath && pane().querySelectorAll('.diff-rows__row[data-row-kind="line"], .diff-rows__row[data-row-kind="pair"]').length > 0;`;
    await eventually(() => value(`${bigDrawn} return check();`, { bigPath }), Boolean, 'the big diff drawn', 60_000);
    // Only the big commit's diff of the file shows the old text.
    const oldDrawn = `${bigDrawn}
      const bigCheck = check;
      check = () => bigCheck() && [...pane().querySelectorAll('[data-testid="diff-text"]')].some((cell) => cell.textContent.includes("'old'"));`;

    for (const layout of ['unified', 'side-by-side']) {
      await value('await window.__TALVORU_TEST__.review.setLayout(args.layout);', { layout });
      // Opening the commit: its diff streams from the back end and the big file's rows are drawn.
      const fromCommit = [];
      // Opening the file within the loaded commit: from the small file to the big one.
      const fromFile = [];
      for (let round = 0; round < ROUNDS; round += 1) {
        await value('window.__TALVORU_TEST__.graph.select(0);');
        await eventually(() => loaded(0), Boolean, 'the small commit', 60_000);
        // The file panel may have chosen the first file while the commit's files came in.
        await value('window.__TALVORU_TEST__.review.select(args.bigPath);', { bigPath });
        await eventually(() => value(`${bigDrawn} return check();`, { bigPath }), Boolean, 'the small commit of the file drawn', 60_000);
        fromCommit.push(await value(`${oldDrawn} const act = () => window.__TALVORU_TEST__.graph.select(1); ${timed}`, { bigPath }));
        await eventually(() => loaded(1), Boolean, 'the big commit loaded', 60_000);
        await value('window.__TALVORU_TEST__.review.select("small.txt");');
        await eventually(() => value(`return document.querySelector('[data-testid="review-diff"]')?.dataset.path;`), (at) => at === 'small.txt', 'the small file');
        fromFile.push(await value(`${bigDrawn} const act = () => window.__TALVORU_TEST__.review.select(args.bigPath); ${timed}`, { bigPath }));
      }
      const scrolled = await value(steadyScroll('[data-testid="review-diff"] [data-testid="diff-body"]'));
      const shownLayout = await value(`return document.querySelector('[data-testid="review-diff"] [data-testid="diff-rows"]')?.dataset.layout;`);
      figures[`${layout} (drawn ${shownLayout})`] = { fromCommit, fromFile, frames: scrolled.times, idle: scrolled.idle, reached: scrolled.reached };
    }
  } finally {
    await driver.quit();
  }
  const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
  console.log(`diff figures (${ROUNDS} rounds, medians; load average ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}):`);
  for (const [layout, { fromCommit, fromFile, frames, idle, reached }] of Object.entries(figures)) {
    console.log(`  ${layout}: a commit with a ${DIFF_LINES}-line diff selected to its rows drawn: ${median(fromCommit).toFixed(0)} ms (rounds: ${list(fromCommit)})`);
    console.log(`  ${layout}: the ${DIFF_LINES}-line file chosen in the loaded commit to its rows drawn: ${median(fromFile).toFixed(0)} ms (rounds: ${list(fromFile)}; target 500 ms)`);
    console.log(`  ${layout}: scrolling at 2,400 px/s to ${reached.toFixed(0)} px: ${frameLine(frames, idle)}`);
  }
});
