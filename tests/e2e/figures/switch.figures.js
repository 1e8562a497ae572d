// Figures of a switch within a project to a member of 20,000 references
// (bench/window.sh runs this; it asserts no time): a folder project of a
// one-commit repository and the tags repository of the scale suite
// (SWITCH_COMMITS commits, one tag each, and 50 more on HEAD); Alt+Down from
// the small member to the big one, to its first graph rows drawn and to its
// references in the page, with the longest gap between frames meanwhile; beside
// git's own time for the same questions (for-each-ref, status and the first
// 2,000 commits of log --all).
import { test } from 'node:test';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { figureWindow, openSession, pageValue } from '../session.js';
import { eventually, sleep, writeSettings } from '../support.js';
import { manyRefsRepository } from '../manyRefs.js';
import { oneCommitRepository } from './homeList.js';

const COMMITS = Number(process.env.SWITCH_COMMITS ?? 20_000);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

/** The project folder, made once and kept in BENCH_DIR: `a-small` and `b-tags`. */
function projectFolder() {
  const folder = path.join(keep, `switch-${COMMITS}`);
  if (fs.existsSync(path.join(folder, '.complete'))) return folder;
  fs.rmSync(folder, { recursive: true, force: true });
  oneCommitRepository(path.join(folder, 'a-small'));
  manyRefsRepository(path.join(folder, 'b-tags'), { commits: COMMITS, files: 100 });
  fs.writeFileSync(path.join(folder, '.complete'), '');
  return folder;
}

/** Git's time for what the switch asks of the big member, in ms. */
function gitTime(root) {
  const started = process.hrtime.bigint();
  const run = (...args) => execFileSync('git', args, { cwd: root, maxBuffer: 1 << 28 });
  run('for-each-ref');
  run('status', '--porcelain');
  run('log', '--all', '-n', '2000', '--format=%H %P %an %at %s');
  return Number(process.hrtime.bigint() - started) / 1e6;
}

test('switch to a member of 20,000 references', async () => {
  const folder = projectFolder();
  const big = path.join(folder, 'b-tags');
  const small = path.join(folder, 'a-small');
  writeSettings(null);
  const driver = await openSession();
  const value = pageValue(driver);
  const rounds = [];
  try {
    await figureWindow(driver);
    await value('await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder });
    await eventually(() => value('return window.__TALVORU_TEST__.projects.activeMembers.length;'), (n) => n === 2, 'the folder scanned', 60_000);
    const bigHead = execFileSync('git', ['rev-parse', 'HEAD'], { cwd: big, encoding: 'utf8' }).trim();
    for (let round = 0; round < ROUNDS + 1; round += 1) {
      await value('await window.__TALVORU_TEST__.projects.show(args.small);', { small });
      await eventually(() => value('return window.__TALVORU_TEST__.repo.refsLoaded && window.__TALVORU_TEST__.repo.root;'), (root) => root === small, 'the small member', 60_000);
      await sleep(1500);
      // From the key down: the big member's first rows drawn, its refs in the page, the longest frame gap.
      await value(`
        const t = window.__TALVORU_TEST__;
        const marks = (window.__switch = { asked: null, rows: null, refs: null, worst: 0, last: null });
        const onKey = (event) => {
          if (!event.altKey || event.key !== 'ArrowDown') return;
          marks.asked = marks.last = performance.now();
          window.removeEventListener('keydown', onKey, { capture: true });
        };
        window.addEventListener('keydown', onKey, { capture: true });
        const tick = (now) => {
          if (marks.last !== null) {
            marks.worst = Math.max(marks.worst, now - marks.last);
            marks.last = now;
            if (marks.rows === null && document.querySelector('[data-testid="commit-rows"] [data-hash="' + args.head + '"]')) marks.rows = now;
            if (marks.refs === null && t.repo.root === args.big && t.repo.refsLoaded) marks.refs = now;
          }
          if (marks.rows === null || marks.refs === null || now - marks.refs < 500) requestAnimationFrame(tick);
          else marks.done = true;
        };
        requestAnimationFrame(tick);`, { head: bigHead, big });
      await driver.actions().keyDown(Key.ALT).sendKeys(Key.ARROW_DOWN).keyUp(Key.ALT).perform();
      const marks = await eventually(() => value('return window.__switch;'), (m) => m.done === true, 'the big member drawn', 120_000);
      if (round > 0) rounds.push({ rows: marks.rows - marks.asked, refs: marks.refs - marks.asked, worst: marks.worst });
    }
  } finally {
    await driver.quit();
    writeSettings(null);
  }
  const git = [];
  for (let round = 0; round < ROUNDS; round += 1) git.push(gitTime(big));
  const rows = median(rounds.map((r) => r.rows));
  console.log(`switch to a member of ${COMMITS + 51} references (${ROUNDS} rounds, medians; load ${os.loadavg()[0].toFixed(1)}):`);
  console.log(`  first rows drawn ${rows.toFixed(0)} ms (rounds: ${rounds.map((r) => r.rows.toFixed(0)).join(' ')})`);
  console.log(`  references in the page ${median(rounds.map((r) => r.refs)).toFixed(0)} ms (rounds: ${rounds.map((r) => r.refs.toFixed(0)).join(' ')})`);
  console.log(`  longest gap between frames ${median(rounds.map((r) => r.worst)).toFixed(0)} ms (rounds: ${rounds.map((r) => r.worst.toFixed(0)).join(' ')})`);
  const gitMs = median(git);
  console.log(`  git for-each-ref + status + log --all -n 2000: ${gitMs.toFixed(0)} ms; first rows / git ${(rows / gitMs).toFixed(2)}`);
});
