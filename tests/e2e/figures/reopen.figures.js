// The next open after a close, which pays for whatever the release after a
// close dropped: a small repository opened and closed, WAIT ms (default 3000,
// the release has run by then), then REPO (default this checkout) opened to
// its first graph rows drawn, ROUNDS times (default 3) in one window. Prints
// the times; asserts nothing. Two builds are compared by running it for each
// in turns through TALVORU_BIN.
// Run: bash scripts/e2e.sh figures/reopen.figures.js
import { test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, pageValue, figureWindow } from '../session.js';
import { eventually, sleep, writeSettings } from '../support.js';
import { oneCommitRepository } from './homeList.js';

const REPO = process.env.REPO ?? path.resolve(import.meta.dirname, '../../..');
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const WAIT = Number(process.env.WAIT ?? 3000);

test('next open after a close', async () => {
  writeSettings(null);
  const small = oneCommitRepository(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-reopen-')));
  const driver = await openSession();
  const value = pageValue(driver);
  const times = [];
  try {
    await figureWindow(driver);
    await sleep(2000);
    for (let round = 0; round < ROUNDS; round += 1) {
      await value('await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
      await eventually(() => value('return document.querySelectorAll(\'[data-testid="graph-row"]\').length;'), (n) => n === 1, 'the small graph', 60_000);
      await value('await window.__TALVORU_TEST__.projects.close();');
      await sleep(WAIT);
      times.push(
        await value(`
        const start = performance.now();
        const drawn = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (document.querySelectorAll('[data-testid="graph-row"]').length <= 1) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - start));
          });
          observer.observe(document.body, { subtree: true, childList: true });
        });
        void window.__TALVORU_TEST__.projects.openRepository(args.repo);
        return await drawn;`, { repo: REPO }),
      );
      await sleep(1500);
      await value('await window.__TALVORU_TEST__.projects.close();');
      await sleep(3000);
    }
    console.log(`next open after a close (${WAIT} ms), ms: ${times.map((t) => t.toFixed(0)).join(' ')} load ${os.loadavg()[0].toFixed(1)}`);
  } finally {
    await driver.quit();
    fs.rmSync(small, { recursive: true, force: true });
  }
});
