// What the late frames of a diff's scroll go with: the big diff of the diff
// figures scrolled SCROLLS times (default 3) at 2,400 px/s for 4 s, after
// OPENS openings of it (default 0; the diff figures open it three times, so
// its colours come in during their scroll). Per scroll it prints the frames in
// time, the late ones split by how many frames before them rows came or
// went, the main thread's time from a frame's callback to its end, and
// the CPU time of the busiest threads of the program, its web process and the
// X server (from /proc). Asserts nothing.
//   LAYOUT  side-by-side (default) or unified
//   REST    milliseconds at rest before each scroll (default 1000, as the diff figures)
import { test } from 'node:test';
import fs from 'node:fs';
import { eventually } from '../support.js';
import { openDiffWindow } from './diffRepository.js';

const LAYOUT = process.env.LAYOUT ?? 'side-by-side';
const REST = Number(process.env.REST ?? 1000);
const SCROLLS = Number(process.env.SCROLLS ?? 3);
const OPENS = Number(process.env.OPENS ?? 0);
const late = (ms) => ms >= 25;

/** CPU time in ms per thread name (digits dropped) of the program, its web processes and Xvfb. */
function threadTimes() {
  const ticks = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!/^(talvoru|WebKitWebProces|Xvfb)/.test(command)) continue;
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = `${command.slice(0, 6)}:${stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/\d+$/, '')}`;
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks.set(name, (ticks.get(name) ?? 0) + Number(fields[11]) + Number(fields[12]));
      }
    } catch {
      // The process or thread ended while it was read.
    }
  }
  return ticks;
}

function busiest(before, after) {
  return [...after]
    .map(([name, ticks]) => [name, (ticks - (before.get(name) ?? 0)) * 10])
    .filter(([, ms]) => ms > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([name, ms]) => `${name} ${ms} ms`)
    .join(', ');
}

// Per frame: its time, whether the rows changed before it, and how long the
// main thread took from its callback to the end of its work (a message posted
// in the callback runs after the frame's style, layout and paint).
const scroll = `
  const body = document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]');
  body.scrollTop = 0;
  await new Promise((resolve) => setTimeout(resolve, args.rest));
  let changes = 0;
  const observer = new MutationObserver((records) => { changes += records.filter((r) => r.type === 'childList').length; });
  observer.observe(body, { subtree: true, childList: true });
  const channel = new MessageChannel();
  let posted = 0;
  const busy = [];
  channel.port1.onmessage = () => busy.push(performance.now() - posted);
  const times = [];
  const changed = [];
  await new Promise((resolve) => {
    let first = null;
    let last = null;
    let seen = 0;
    const step = (now) => {
      if (first === null) first = now;
      if (last !== null) {
        times.push(now - last);
        changed.push(changes > seen);
        seen = changes;
      }
      last = now;
      body.scrollTop = ((now - first) / 1000) * 2400;
      posted = performance.now();
      channel.port2.postMessage(0);
      if (now - first < 4000) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  observer.disconnect();
  return { times, changed, busy };`;

test('diff scroll', async () => {
  const bigPath = 'src/table.ts';
  const { driver, value } = await openDiffWindow();
  try {
    const loaded = (index) =>
      value('const graph = window.__TALVORU_TEST__.graph; return graph.detail?.hash === graph.commits.at(args.index).hash && !graph.detail.loading;', { index });
    const drawn = () =>
      value(
        `const pane = document.querySelector('[data-testid="review-diff"]');
         return pane?.dataset.path === args.bigPath && pane.querySelector('.diff-rows__row[data-row-kind="line"], .diff-rows__row[data-row-kind="pair"]') !== null;`,
        { bigPath },
      );
    const open = async (commit) => {
      await value('window.__TALVORU_TEST__.graph.select(args.commit);', { commit });
      await eventually(() => loaded(commit), Boolean, `commit ${commit}`, 120_000);
      await value('window.__TALVORU_TEST__.review.reveal(args.bigPath); window.__TALVORU_TEST__.review.select(args.bigPath);', { bigPath });
      await eventually(drawn, Boolean, 'the big diff drawn', 60_000);
    };
    await open(1);
    await value('await window.__TALVORU_TEST__.review.setLayout(args.layout);', { layout: LAYOUT });
    for (let round = 0; round < OPENS; round += 1) {
      await open(0);
      await open(1);
      await value('window.__TALVORU_TEST__.review.select("small.txt");');
      await value('window.__TALVORU_TEST__.review.select(args.bigPath);', { bigPath });
      await eventually(drawn, Boolean, 'the big diff drawn', 60_000);
    }
    for (let round = 0; round < SCROLLS; round += 1) {
      const before = threadTimes();
      const { times, changed, busy } = await value(scroll, { rest: REST });
      const cpu = busiest(before, threadTimes());
      // Frames since the rows last changed (0: they changed before this frame), late and all.
      const lateBy = [0, 0, 0];
      const allBy = [0, 0, 0];
      let since = 2;
      times.forEach((ms, at) => {
        since = changed[at] ? 0 : Math.min(2, since + 1);
        allBy[since] += 1;
        if (late(ms)) lateBy[since] += 1;
      });
      const lateCount = lateBy[0] + lateBy[1] + lateBy[2];
      const sorted = [...busy].sort((a, b) => a - b);
      console.log(
        `${LAYOUT} scroll ${round}: ${((1 - lateCount / times.length) * 100).toFixed(1)}% of ${times.length} frames in time; ` +
          `late ${lateCount}: ${lateBy[0]} of ${allBy[0]} right after rows changed, ${lateBy[1]} of ${allBy[1]} a frame later, ${lateBy[2]} of ${allBy[2]} later; ` +
          `main thread per frame median ${sorted[sorted.length >> 1]?.toFixed(1)} ms, 95th ${sorted[Math.floor(sorted.length * 0.95)]?.toFixed(1)} ms`,
      );
      console.log(`  CPU during the scroll (${REST / 1000} s at rest, then 4 s): ${cpu}`);
      const list = times.flatMap((ms, at) => (late(ms) ? [`${at}:${ms.toFixed(0)}${changed[at] ? '*' : ''}`] : []));
      console.log(`  late frames (index:ms, * rows changed right before): ${list.join(' ')}`);
    }
  } finally {
    await driver.quit();
  }
});
