// The window ended while a folder scan runs (its summary workers busy on a
// folder of many repositories, a second scan asked for behind it): closed as
// a user closes it, or by SIGTERM, SIGINT or SIGHUP. Every way, every time,
// the process ends on its own and its log tells of no fatal signal.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { closeWindowsOf } from './closeWindow.js';
import { binary, inPage, openSession } from './session.js';
import { eventually, fatalLogLines, processes, sleep } from './support.js';

const REPOSITORIES = 150;

function manyRepositories() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-scanend-')));
  const seed = path.join(base, 'seed');
  fs.mkdirSync(seed);
  const git = (...args) => execFileSync('git', args, { cwd: seed });
  git('init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(seed, 'a.txt'), 'a\n');
  git('add', 'a.txt');
  git('-c', 'user.name=Fixture', '-c', 'user.email=fixture@example.com', 'commit', '--quiet', '-m', 'first');
  const folder = path.join(base, 'many');
  fs.mkdirSync(folder);
  for (let at = 0; at < REPOSITORIES; at += 1) fs.cpSync(seed, path.join(folder, `r${at}`), { recursive: true });
  return { base, folder };
}

/** The running windows of the suite's binary. */
const windows = () => processes().filter((p) => p.cmdline.startsWith(binary) && p.cmdline.includes('--automation')).map((p) => p.pid);

describe('the window ended during a folder scan', () => {
  for (const how of ['closed', 'SIGTERM', 'SIGINT', 'SIGHUP']) {
    test(`${how}, twice, at two points of the scan`, async () => {
      const fixture = manyRepositories();
      try {
        for (const waitMs of [300, 1200]) {
          const driver = await openSession();
          const [pid] = await eventually(windows, (found) => found.length === 1, 'the window', 20_000);
          // Two scans, as "Scan folders again" twice from the palette.
          await inPage(driver, 'void window.__TALVORU_TEST__.projects.openFolder(args.folder); return null;', { folder: fixture.folder });
          await sleep(waitMs);
          await inPage(driver, 'void window.__TALVORU_TEST__.projects.openFolder(args.folder); return null;', { folder: fixture.folder });
          if (how === 'closed') await closeWindowsOf(pid);
          else process.kill(pid, how);
          await eventually(windows, (found) => !found.includes(pid), `the window ended (${how})`, 60_000);
          await driver.quit().catch(() => {});
          assert.deepEqual(fatalLogLines(), [], `after ${waitMs} ms`);
        }
      } finally {
        fs.rmSync(fixture.base, { recursive: true, force: true });
      }
    });
  }
});
