// Figures of the review screen in the real window (bench/window.sh runs this;
// it is no test and asserts no time): a commit of 5,000 changed files opened
// in the review screen, from selecting it to its file list and first diff
// drawn; and the next file (j) to its diff drawn.
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, pageValue } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';

const FILES = Number(process.env.REVIEW_FILES ?? 5_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });

/** A base of FILES files, a commit that changes every one of them, and a small commit on top; kept between runs. */
function bigRepository() {
  const repo = path.join(keep, `review-${FILES}`);
  if (fs.existsSync(path.join(repo, '.complete'))) return repo;
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  const file = (n, version) => {
    const lines = Array.from({ length: 40 }, (_, at) => `export const value${at} = ${at === 5 || at === 30 ? version : at};`);
    return `${lines.join('\n')}\n`;
  };
  const name = (n) => `pkg${n % 50}/src/module${n}.ts`;
  const parts = [];
  const commit = (mark, message, from, files) => {
    parts.push(`commit refs/heads/main\nmark :${mark}\ncommitter C <c@example.com> ${1500000000 + mark * 60} +0000\ndata ${message.length}\n${message}`);
    if (from) parts.push(`from :${from}\n`);
    for (const [at, body] of files) parts.push(`M 100644 inline ${at}\ndata ${Buffer.byteLength(body)}\n${body}`);
    parts.push('\n');
  };
  const all = (version) => Array.from({ length: FILES }, (_, n) => [name(n), file(n, version)]);
  commit(1, 'base', null, all(1));
  commit(2, 'every file', 1, all(2));
  commit(3, 'one file', 2, [[name(0), file(0, 3)]]);
  execFileSync('git', ['fast-import', '--quiet'], { cwd: repo, input: parts.join('') });
  git(repo, 'reset', '--quiet', '--hard', 'main');
  fs.writeFileSync(path.join(repo, '.complete'), '');
  return repo;
}

let driver;
before(async () => {
  writeSettings(null);
  driver = await openSession();
  await driver.manage().window().setRect({ width: 1500, height: 950 });
  // A slow round is a figure too: it is reported, not cut off.
  await driver.manage().setTimeouts({ script: 120_000 });
});
after(async () => {
  await driver?.quit();
  writeSettings(null);
});

// Read through the session of the moment: `driver` is set in before().
const value = (body, args) => pageValue(driver)(body, args);

test('review figures', async () => {
  const repo = bigRepository();
  await value('await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
  await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n === 3, 'the history', 60_000);
  await (await driver.findElement(byTestId('view-button-review'))).click();
  await eventually(() => value(`return document.querySelector('[data-testid="review-diff"]')?.querySelectorAll('.diff-rows__row').length ?? 0;`), (n) => n > 0, 'the small commit shown', 30_000);

  // Waits in the page for `check` after `act`, to the frame after it holds.
  const timed = `
    const start = performance.now();
    const drawn = new Promise((resolve) => {
      const done = () => { requestAnimationFrame(() => resolve(performance.now() - start)); };
      if (check()) return done();
      const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); done(); } });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    act();
    return await drawn;`;

  const opened = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const ms = await value(`
      const graph = window.__TALVORU_TEST__.graph;
      const review = window.__TALVORU_TEST__.review;
      const pane = () => document.querySelector('[data-testid="review-diff"]');
      const check = () => {
        const files = document.querySelectorAll('[data-review-file]').length;
        const set = review.changeSet;
        return set && !set.loading && set.files.length === args.files && files > 0 &&
          pane()?.dataset.path === review.selectedPath && pane().querySelectorAll('.diff-rows__row').length > 0;
      };
      const act = () => graph.select(1);
      ${timed}`, { files: FILES });
    opened.push(ms);
    console.log(`review figures: round ${round}: ${ms.toFixed(0)} ms`);
    await value('window.__TALVORU_TEST__.graph.select(0);');
    await eventually(() => value('return window.__TALVORU_TEST__.review.changeSet?.files.length ?? 0;'), (n) => n === 1, 'back on the small commit', 120_000);
  }

  await value('window.__TALVORU_TEST__.graph.select(1);');
  await eventually(() => value('return window.__TALVORU_TEST__.review.changeSet?.loading === false && window.__TALVORU_TEST__.review.files.length;'), (n) => n === FILES, 'the big commit', 120_000);
  const stepped = [];
  for (let round = 0; round < ROUNDS * 4; round += 1) {
    const ms = await value(`
      const review = window.__TALVORU_TEST__.review;
      const before = review.selectedPath;
      let next = null;
      const pane = () => document.querySelector('[data-testid="review-diff"]');
      const check = () => {
        if (review.selectedPath === before) return false;
        next = review.selectedPath;
        return pane()?.dataset.path === next && pane().querySelectorAll('.diff-rows__row[data-row-kind="line"]').length > 0;
      };
      const act = () => {
        document.activeElement?.blur?.();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'j', code: 'KeyJ', bubbles: true }));
      };
      ${timed}`);
    stepped.push(ms);
  }

  const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
  console.log(`review figures (medians):`);
  console.log(`  a commit of ${FILES} files to its file list and first diff drawn: ${median(opened).toFixed(0)} ms (rounds: ${list(opened)}; target 1000 ms)`);
  console.log(`  next file (j) to its diff drawn: ${median(stepped).toFixed(0)} ms, slowest ${Math.max(...stepped).toFixed(0)} ms (${stepped.length} steps; target 100 ms)`);
});
