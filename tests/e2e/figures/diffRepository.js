// The repository of the diff figures, made once and kept in BENCH_DIR, and
// the window opened on it in the review screen.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, pageValue } from '../session.js';
import { byTestId, eventually, writeSettings } from '../support.js';
import { openInspectedWindow, sizeWindow } from './inspector.js';

export const DIFF_LINES = Number(process.env.DIFF_LINES ?? 50_000);
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });

/**
 * A text file of `lines` / 2 lines rewritten in full (`lines` diff lines,
 * DIFF_LINES unless named),
 * beside a small file; and a commit on top that changes one line of each.
 */
export function diffRepository(lines = DIFF_LINES) {
  const repo = path.join(keep, `diff-${lines}`);
  if (fs.existsSync(path.join(repo, '.complete'))) return repo;
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  const line = (at, word) => `export const entry${at} = compute(${at}, '${word}', options.${word});\n`;
  const big = (word) => Array.from({ length: lines / 2 }, (_, at) => line(at, word)).join('');
  const parts = [];
  const commit = (mark, message, files) => {
    parts.push(`commit refs/heads/main\nmark :${mark}\ncommitter C <c@example.com> ${1500000000 + mark * 60} +0000\ndata ${message.length}\n${message}`);
    if (mark > 1) parts.push(`from :${mark - 1}\n`);
    for (const [at, body] of files) parts.push(`M 100644 inline ${at}\ndata ${Buffer.byteLength(body)}\n${body}`);
    parts.push('\n');
  };
  commit(1, 'base', [['src/table.ts', big('old')], ['small.txt', 'one\n']]);
  commit(2, 'rewrite the table', [['src/table.ts', big('new')], ['small.txt', 'two\n']]);
  commit(3, 'small change', [['src/table.ts', line(0, 'newer') + big('new').slice(line(0, 'new').length)], ['small.txt', 'three\n']]);
  execFileSync('git', ['fast-import', '--quiet'], { cwd: repo, input: parts.join(''), maxBuffer: 1 << 30 });
  git(repo, 'reset', '--quiet', '--hard', 'main');
  fs.writeFileSync(path.join(repo, '.complete'), '');
  return repo;
}

/**
 * A window of 1500 x 950 on the diff repository, in the review screen: the
 * driver and `value`, which runs a script in the page and answers its value.
 */
export async function openDiffWindow() {
  const repo = diffRepository();
  writeSettings(null);
  const driver = await openSession();
  const value = pageValue(driver);
  try {
    await driver.manage().window().setRect({ width: 1500, height: 950 });
    await driver.manage().setTimeouts({ script: 120_000 });
    await value('await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
    await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n === 3, 'the history', 60_000);
    await (await driver.findElement(byTestId('view-button-review'))).click();
  } catch (error) {
    await driver.quit();
    throw error;
  }
  return { driver, value };
}

/**
 * The same window reached through WebKit's inspector instead of WebDriver,
 * for the engine's timeline: `window` (see `openInspectedWindow`), `value`,
 * and `driver.quit()` to end it, so a figure runs on either.
 */
export async function openInspectedDiffWindow() {
  const repo = diffRepository();
  writeSettings(null);
  const window = await openInspectedWindow();
  const { value } = window;
  try {
    sizeWindow(window.pid, 1500, 950);
    await eventually(() => value('return document.getElementById("app")?.childElementCount > 0 && window.__TALVORU_TEST__ !== undefined;'), Boolean, 'the front end mounted', 30_000);
    await value('await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
    await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n === 3, 'the history', 60_000);
    await value('document.querySelector(\'[data-testid="view-button-review"]\').click();');
  } catch (error) {
    await window.quit();
    throw error;
  }
  return { driver: { quit: window.quit }, value, window };
}
