// The search figure of fluid.figures.js taken apart, step by step: the filter
// typed into the graph's search field (one input event, as a paste) and, in
// ms from that event, the end of the input's own handling, every request the
// page sent until the rows' frame, the walk's first instalment made by the back
// end (its "walk page" log line, on the same clock), that instalment reaching the page
// and its handling, the rows in the list and the frame after them, and every
// frame and longer task in between. It asserts nothing.
// Run: BENCH_DIR=... TALVORU_LOG=git_core=debug bash scripts/e2e.sh figures/filtersteps.figures.js
//   REPOS   histories by name, default "own 100k 1m" (this checkout, BENCH_DIR/fluid-100000, fluid-1000000)
//   ROUNDS  rounds on each (default 5)
//   TEXT    the filter (default "graph" on this checkout, else "fix parser")
import { test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openSession, pageValue, figureWindow } from '../session.js';
import { eventually, writeSettings } from '../support.js';
import { filteredRowsShown } from './graphScroll.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const REPOS = { own: root, '100k': path.join(keep, 'fluid-100000'), '1m': path.join(keep, 'fluid-1000000') };
const chosen = (process.env.REPOS ?? 'own 100k 1m').split(/[\s,]+/);
const logFolder = path.join(process.env.XDG_STATE_HOME ?? path.join(os.homedir(), '.local/state'), 'dev.talvoru.app', 'logs');
const load = () => `load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`;

// Stamps (epoch ms, as the log's) of what the page sends and receives: the
// message handler's postMessage and every channel's handler, wrapped once.
const install = `
  if (window.__steps) return true;
  const steps = (window.__steps = { marks: [] });
  const now = () => performance.timeOrigin + performance.now();
  const mark = (what) => steps.marks.push({ at: now(), what });
  steps.mark = mark;
  const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (text) => {
    mark('sent ' + (/"cmd":"([^"]+)"/.exec(text)?.[1] ?? '?'));
    post(text);
  };
  const proto = window.__TALVORU_IPC__.Channel.prototype;
  Object.defineProperty(proto, 'onmessage', {
    configurable: true,
    get() { return this.__handler; },
    set(fn) {
      this.__handler = (message) => {
        const kind = message?.kind === 'page' ? 'page ' + (message.data?.commits?.length ?? message.data?.count ?? '') : message?.kind;
        mark('in ' + kind);
        fn(message);
        mark('handled ' + kind);
      };
    },
  });
  const frame = () => requestAnimationFrame(() => { mark('frame'); frame(); });
  frame();
  let last = now();
  const tick = () => { const at = now(); if (at - last > 8) steps.marks.push({ at: last, what: 'busy ' + (at - last).toFixed(1) }); last = at; setTimeout(tick, 0); };
  tick();
  return true;`;

const typed = `
  const graph = window.__TALVORU_TEST__.graph;
  const steps = window.__steps;
  steps.marks = [];
  const start = performance.timeOrigin + performance.now();
  const drawn = new Promise((resolve) => {
    const check = ${filteredRowsShown};
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      steps.mark('rows in the list');
      requestAnimationFrame(() => { steps.mark('rows frame'); resolve(); });
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const field = document.querySelector('[data-testid="graph-search"]');
  field.value = args.text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  steps.mark('input handled');
  await drawn;
  await new Promise((resolve) => setTimeout(resolve, 30));
  return { start, marks: steps.marks.slice() };`;

/** The back end's "walk page" lines (epoch ms) written at or after `since`. */
function walkPages(since) {
  if (!fs.existsSync(logFolder)) return [];
  const times = [];
  for (const name of fs.readdirSync(logFolder)) {
    for (const line of fs.readFileSync(path.join(logFolder, name), 'utf8').split('\n')) {
      const match = /^(\S+Z) .*walk page commits=(\d+)/.exec(line);
      if (!match) continue;
      const at = Date.parse(match[1].slice(0, 23) + 'Z') + Number(`0.${match[1].slice(23, 26)}`);
      if (at >= since) times.push({ at, what: `made page ${match[2]}` });
    }
  }
  return times;
}

test('filter steps', async () => {
  writeSettings(null);
  const driver = await openSession();
  const value = pageValue(driver);
  try {
    await figureWindow(driver);
    await value(install);
    for (const name of chosen) {
      const repo = REPOS[name];
      const text = process.env.TEXT ?? (name === 'own' ? 'graph' : 'fix parser');
      await value('await window.__TALVORU_TEST__.projects.openRepository(args.repo);', { repo });
      const rest = () => eventually(() => value('const g = window.__TALVORU_TEST__.graph; return g.commits.length > 0 && !g.streaming;'), Boolean, 'the walk at rest', 120_000);
      await rest();
      console.log(`${name} (${repo}), filter "${text}"; ${load()}`);
      for (let round = 0; round < ROUNDS; round += 1) {
        const { start, marks } = await value(typed, { text });
        const all = [...marks, ...walkPages(start)].sort((a, b) => a.at - b.at);
        const end = all.find((m) => m.what === 'rows frame')?.at ?? Infinity;
        const line = all.filter((m) => m.at <= end + 1).map((m) => `${(m.at - start).toFixed(1)} ${m.what}`);
        console.log(`  round ${round + 1}: ${line.join(' | ')}`);
        await rest();
        await value('window.__TALVORU_TEST__.graph.setText("");');
        await eventually(() => value('const g = window.__TALVORU_TEST__.graph; return g.filters.text === "" && g.commits.length > 0;'), Boolean, 'the unfiltered graph', 60_000);
        await rest();
      }
    }
  } finally {
    await driver.quit();
  }
});
