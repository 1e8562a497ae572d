// Figures of the changes screen in the real window (bench/window.sh runs this;
// it is no test and asserts no time): a repository whose tracked files all
// changed in the working tree, every fifth with a staged change too. From
// opening the changes screen to both lists drawn with their counts, and from
// selecting a file (a click, the down arrow) to its diff drawn.
//   CHANGES_FILES  tracked files, all changed (default 20000)
import { after, before, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, pageValue } from '../session.js';
import { eventually, writeSettings } from '../support.js';

const FILES = Number(process.env.CHANGES_FILES ?? 20_000);
const STAGED = Math.ceil(FILES / 5);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const list = (values) => values.map((v) => v.toFixed(0)).join(' ');
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });

const name = (n) => `pkg${n % 40}/src/module${n}.ts`;
const body = (n, changed) => {
  const lines = Array.from({ length: 40 }, (_, at) => `export const value${at} = ${changed.includes(at) ? `${at} + ${n}` : at};`);
  return `${lines.join('\n')}\n`;
};

/**
 * FILES files committed at once, then a one-file commit on top, so that the
 * graph's selected commit, whose diff loads when the repository opens, is an
 * everyday one and not the import of every file; the index changes line 5 of
 * every fifth, the working tree lines 5 and 30 of all. Kept between runs.
 */
function bigRepository() {
  const repo = path.join(keep, `changes-${FILES}-on-top`);
  if (fs.existsSync(path.join(repo, '.git', 'complete'))) return repo;
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  const parts = ['commit refs/heads/main\nmark :1\ncommitter C <c@example.com> 1500000000 +0000\ndata 5\nbase\n'];
  for (let n = 0; n < FILES; n += 1) {
    const text = body(n, []);
    parts.push(`M 100644 inline ${name(n)}\ndata ${Buffer.byteLength(text)}\n${text}`);
  }
  parts.push('\n');
  parts.push('commit refs/heads/main\nmark :2\ncommitter C <c@example.com> 1500000100 +0000\ndata 7\non top\nfrom :1\nM 100644 inline NOTES.md\ndata 6\nnotes\n\n');
  execFileSync('git', ['fast-import', '--quiet'], { cwd: repo, input: parts.join(''), maxBuffer: 1 << 26 });
  git(repo, 'reset', '--quiet', '--hard', 'main');
  const staged = [];
  for (let n = 0; n < FILES; n += 5) {
    fs.writeFileSync(path.join(repo, name(n)), body(n, [5]));
    staged.push(name(n));
  }
  execFileSync('git', ['add', '--pathspec-from-file=-', '--pathspec-file-nul'], { cwd: repo, input: staged.join('\0') });
  for (let n = 0; n < FILES; n += 1) fs.writeFileSync(path.join(repo, name(n)), body(n, [5, 30]));
  fs.writeFileSync(path.join(repo, '.git', 'complete'), '');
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

let driver;
let base;
before(async () => {
  writeSettings(null);
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-figures-'));
  driver = await openSession();
  await driver.manage().window().setRect({ width: 1500, height: 950 });
  // A slow round is a figure too: it is reported, not cut off.
  await driver.manage().setTimeouts({ script: 120_000 });
});
after(async () => {
  await driver?.quit();
  writeSettings(null);
  if (base) fs.rmSync(base, { recursive: true, force: true });
});

// Read through the session of the moment: `driver` is set in before().
const value = (body, args) => pageValue(driver)(body, args);

// Waits in the page for `check` after `act`, to the frame after it holds;
// gives up after 100 s with what the page shows (\`shows\`, when given).
const timed = `
  const start = performance.now();
  const drawn = new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error('not drawn after 100 s: ' + (typeof shows === 'function' ? JSON.stringify(shows()) : ''))), 100_000);
    const done = () => { requestAnimationFrame(() => resolve(performance.now() - start)); };
    if (check()) return done();
    const observer = new MutationObserver(() => { if (check()) { observer.disconnect(); done(); } });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  act();
  const ms = await drawn;`;

// The viewer shows `path` with changed lines drawn.
const diffShown = `
  const diffShown = (path) => {
    const viewer = document.querySelector('[data-testid="changes-viewer"]');
    return viewer?.querySelector('[data-testid="diff-path"]')?.textContent?.includes(path) &&
      viewer.querySelectorAll('.diff-rows__row[data-row-kind="line"]').length > 0;
  };`;

async function openRepository(repo) {
  await value('await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
  await eventually(() => value('const repo = window.__TALVORU_TEST__.repo; return repo.state.kind === "ready" && repo.root;'), (root) => root === repo, 'the repository open', 60_000);
}

test('changes figures', async () => {
  const big = bigRepository();
  const small = smallRepository(base);
  // Git's own answer for the same question, beside ours.
  const statusStart = performance.now();
  const status = git(big, 'status', '--porcelain=v2', '--untracked-files=no');
  const statusMs = performance.now() - statusStart;
  const entries = status.split('\n').filter((line) => line.startsWith('1 '));
  const unstagedWanted = entries.filter((line) => line[3] !== '.').length;
  const stagedWanted = entries.filter((line) => line[2] !== '.').length;
  if (unstagedWanted !== FILES || stagedWanted !== STAGED) throw new Error(`git status: ${unstagedWanted} unstaged, ${stagedWanted} staged`);

  const opened = [];
  const clicked = [];
  const arrowed = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    // A repository opened anew in the graph: its changes are read when the screen opens.
    await value(`document.querySelector('[data-testid="view-button-graph"]').click();`);
    await openRepository(small);
    await openRepository(big);
    const lists = await value(`
      const count = (list) => Number(document.querySelector('[data-testid="changes-' + list + '-count"]')?.textContent ?? -1);
      const rows = (list) => document.querySelectorAll('[data-change-row][data-list="' + list + '"]').length;
      // When each list was first drawn with its count, to tell a slow list from a slow screen.
      const marks = {};
      const listDrawn = (list, wanted) => {
        const drawn = count(list) === wanted && rows(list) > 0;
        if (drawn && marks[list] === undefined) marks[list] = Math.round(performance.now() - start);
        return drawn;
      };
      const check = () => [listDrawn('unstaged', args.unstaged), listDrawn('staged', args.staged)].every(Boolean) &&
        document.querySelectorAll('[data-testid="changes-placeholder"]').length === 0;
      const shows = () => ({ unstaged: [count('unstaged'), rows('unstaged')], staged: [count('staged'), rows('staged')],
        placeholders: document.querySelectorAll('[data-testid="changes-placeholder"]').length });
      const act = () => document.querySelector('[data-testid="view-button-changes"]').click();
      ${timed}
      return { ms, marks };`, { unstaged: FILES, staged: STAGED });
    opened.push(lists.ms);
    console.log(`changes figures: round ${round}: lists in ${lists.ms.toFixed(0)} ms (unstaged ${lists.marks.unstaged} ms, staged ${lists.marks.staged} ms; load ${load()})`);

    // A click on a file further down the unstaged list, then the down arrow from it.
    const rowsDrawn = await value(`return [...document.querySelectorAll('[data-change-row][data-list="unstaged"]')].map((row) => row.dataset.path);`);
    const pick = rowsDrawn[Math.min(rowsDrawn.length - 2, 20 + round * 3)];
    const click = await value(`
      ${diffShown}
      const row = document.querySelector('[data-change-row][data-list="unstaged"][data-path="' + args.path + '"]');
      const check = () => diffShown(args.path);
      const act = () => row.click();
      ${timed}
      return ms;`, { path: pick });
    clicked.push(click);
    const next = rowsDrawn[rowsDrawn.indexOf(pick) + 1];
    const arrow = await value(`
      ${diffShown}
      const row = document.querySelector('[data-change-row][data-list="unstaged"][data-path="' + args.path + '"]');
      row.focus();
      const check = () => diffShown(args.next);
      const act = () => row.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', bubbles: true }));
      ${timed}
      return ms;`, { path: pick, next });
    arrowed.push(arrow);
    console.log(`changes figures: round ${round}: click ${click.toFixed(0)} ms, arrow ${arrow.toFixed(0)} ms`);
  }

  console.log(`changes figures (${FILES} changed files, ${STAGED} staged; medians of ${ROUNDS}; load ${load()}):`);
  console.log(`  git status --porcelain=v2 on the same tree: ${statusMs.toFixed(0)} ms`);
  console.log(`  opening the changes screen to both lists drawn with their counts: ${median(opened).toFixed(0)} ms (rounds: ${list(opened)}; target 1000 ms)`);
  console.log(`  a click on a file to its diff drawn: ${median(clicked).toFixed(0)} ms (rounds: ${list(clicked)}; target 200 ms)`);
  console.log(`  the down arrow to the next file's diff drawn: ${median(arrowed).toFixed(0)} ms (rounds: ${list(arrowed)}; target 200 ms)`);
});
