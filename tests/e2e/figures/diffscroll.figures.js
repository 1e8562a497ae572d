// What the late frames of a diff's scroll go with: the big diff of the diff
// figures scrolled SCROLLS times (default 3) at 2,400 px/s for 4 s, after
// OPENS openings of it (default 0; the diff figures open it three times, so
// its colours come in during their scroll). Per scroll it prints the frames in
// time, the late ones split by how many frames before them rows came or
// went, the main thread's time from a frame's callback to its end, the
// CPU time of the busiest threads of the program, its web process and the
// X server (from /proc), and the longest frame of the half second after the
// scroll; after them, what a drawn row is made of (elements,
// styled runs and text nodes per row) and the web process's main thread CPU
// per block of rows brought in, with the rows shown and hidden, and the page's
// time per block phase by phase (scripts, style, layout, the rest of the
// frame). Asserts nothing.
//   LAYOUT  side-by-side (default) or unified
//   REST    milliseconds at rest before each scroll (default 1000, as the diff figures)
//   CSS     a style sheet added to the page before the scrolls, to try a rule without a build
//   TIMELINE=1  the window is reached through WebKit's inspector instead of
//           WebDriver, and each scroll is recorded by the engine's timeline:
//           its records counted and timed by type (style, layout, paint, ...)
import { test } from 'node:test';
import fs from 'node:fs';
import { eventually } from '../support.js';
import { openDiffWindow, openInspectedDiffWindow } from './diffRepository.js';
import { timeline } from './inspector.js';

const LAYOUT = process.env.LAYOUT ?? 'side-by-side';
const REST = Number(process.env.REST ?? 1000);
const SCROLLS = Number(process.env.SCROLLS ?? 3);
const OPENS = Number(process.env.OPENS ?? 0);
const CSS = process.env.CSS ?? '';
const TIMELINE = process.env.TIMELINE === '1';
const late = (ms) => ms >= 25;

/** Whether process `pid` is this run's: the program under test, a process it started, or this display's X server. */
function ours(pid, command) {
  if (command === 'Xvfb') return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').includes(process.env.DISPLAY);
  const program = fs.realpathSync(process.env.TALVORU_BIN);
  const parent = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1];
  return [pid, parent].some((id) => fs.readlinkSync(`/proc/${id}/exe`) === program);
}

/**
 * CPU time in ms per thread name (digits dropped) of the program, its web
 * processes and the X server: this run's only, since other windows on the
 * machine have threads of the same names.
 */
function threadTimes() {
  const ticks = new Map();
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (!/^(talvoru|WebKitWebProces|Xvfb)/.test(command) || !ours(pid, command)) continue;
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

/**
 * The timeline's sums by record type, by their own time, then by count.
 * WebKitGTK 2.50 stamps every record (and the script and CPU profilers'
 * samples) at 0 for a remote frontend, so there only the counts tell.
 */
function timelineLine(sums) {
  return [...sums]
    .sort((a, b) => b[1].self - a[1].self || b[1].count - a[1].count)
    .map(([type, entry]) => `${type} ${entry.count}x ${entry.self.toFixed(0)} ms (${entry.total.toFixed(0)} with nested)`)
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
  // The frames of the 500 ms after the scroll stops, where rows drawn plainer during it take their full look.
  const after = [];
  await new Promise((resolve) => {
    let last = null;
    let first = null;
    const step = (now) => {
      if (first === null) first = now;
      if (last !== null) after.push(now - last);
      last = now;
      if (now - first < 500) requestAnimationFrame(step);
      else resolve();
    };
    requestAnimationFrame(step);
  });
  return { times, changed, busy, after };`;

// The view moved `args.steps` times by `args.by` px, a frame each: with 160 px
// (8 rows) every step brings in a block of rows.
const steps = `
  const body = document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]');
  body.scrollTop = 0;
  await new Promise((resolve) => setTimeout(resolve, 500));
  for (let step = 0; step < args.steps; step += 1) {
    body.scrollTop += args.by;
    await new Promise((resolve) => requestAnimationFrame(() => { const channel = new MessageChannel(); channel.port1.onmessage = resolve; channel.port2.postMessage(0); }));
  }`;

// Where a step's time goes in the page, each phase forced on its own inside
// one frame: the page's scripts (the scroll handled and the rows patched, a
// scroll event dispatched at once rather than at the next frame; then what
// ran after the patch, such as the rows' widths read), the style (a computed
// style read), the layout (a box's height read), and the rest of that frame
// up to a message posted at its end (painting and handing the layers over;
// at rest it is the wait for the frame alone). The style and layout are forced
// one microtask after the scroll event, when Vue has patched the rows and
// before anything queued behind the patch reads the layout. The page's clock
// has 1 ms steps, so only sums over many steps mean anything.
const split = `
  const body = document.querySelector('[data-testid="review-diff"] [data-testid="diff-body"]');
  const drawnBox = body.querySelector('.diff-rows__drawn');
  body.scrollTop = 0;
  await new Promise((resolve) => setTimeout(resolve, 500));
  const sums = { script: 0, style: 0, layout: 0, rest: 0 };
  for (let step = 0; step < args.steps; step += 1) {
    await new Promise((resolve) => requestAnimationFrame(async () => {
      const start = performance.now();
      body.scrollTop += args.by;
      body.dispatchEvent(new Event('scroll'));
      await null;
      const patched = performance.now();
      void getComputedStyle(drawnBox.lastElementChild ?? drawnBox).color;
      const styled = performance.now();
      void drawnBox.offsetHeight;
      const laidOut = performance.now();
      for (let turn = 0; turn < 8; turn += 1) await null;
      const after = performance.now();
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        sums.script += patched - start + (after - laidOut);
        sums.style += styled - patched;
        sums.layout += laidOut - styled;
        sums.rest += performance.now() - after;
        resolve();
      };
      channel.port2.postMessage(0);
    }));
  }
  return sums;`;

/** Each phase's ms per step of `by` px (median of three runs of 100 steps). */
async function splitPerStep(value, by) {
  const runs = [];
  for (let round = 0; round < 3; round += 1) runs.push(await value(split, { steps: 100, by }));
  const median = (phase) => (runs.map((run) => run[phase]).sort((a, b) => a - b)[1] / 100).toFixed(1);
  return ['script', 'style', 'layout', 'rest'].map((phase) => `${phase} ${median(phase)}`).join(', ');
}

/** The web process's main thread CPU ms per step, median of three runs of 100 steps. */
async function cpuPerStep(value, by) {
  const runs = [];
  for (let round = 0; round < 3; round += 1) {
    const before = threadTimes();
    await value(steps, { steps: 100, by });
    const spent = (threadTimes().get('WebKit:WebKitWebProces') ?? 0) - (before.get('WebKit:WebKitWebProces') ?? 0);
    runs.push((spent * 10) / 100);
  }
  return runs.sort((a, b) => a - b)[1].toFixed(1);
}

// Elements, styled runs and text nodes per drawn line row, and the rows drawn.
const census = `
  const rows = [...document.querySelectorAll('[data-testid="review-diff"] .diff-rows__row[data-row-kind="line"], [data-testid="review-diff"] .diff-rows__row[data-row-kind="pair"]')];
  const per = (count) => rows.reduce((sum, row) => sum + count(row), 0) / rows.length;
  const textNodes = (row) => { const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT); let n = 0; while (walker.nextNode()) n += 1; return n; };
  return { rows: rows.length, elements: per((row) => row.querySelectorAll('*').length + 1), runs: per((row) => row.querySelectorAll('.line-content *').length), texts: per(textNodes) };`;

test('diff scroll', async () => {
  const bigPath = 'src/table.ts';
  const { driver, value, window } = TIMELINE ? await openInspectedDiffWindow() : await openDiffWindow();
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
    if (CSS) await value("const sheet = document.createElement('style'); sheet.textContent = args.css; document.head.appendChild(sheet);", { css: CSS });
    for (let round = 0; round < SCROLLS; round += 1) {
      const before = threadTimes();
      let result;
      const sums = TIMELINE ? await timeline(window, async () => (result = await value(scroll, { rest: REST }))) : null;
      if (!TIMELINE) result = await value(scroll, { rest: REST });
      const { times, changed, busy, after } = result;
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
      console.log(`  the 500 ms after it: ${after.length} frames, the longest ${Math.max(...after).toFixed(0)} ms`);
      if (sums) console.log(`  timeline by record type: ${timelineLine(sums)}`);
      const list = times.flatMap((ms, at) => (late(ms) ? [`${at}:${ms.toFixed(0)}${changed[at] ? '*' : ''}`] : []));
      console.log(`  late frames (index:ms, * rows changed right before): ${list.join(' ')}`);
    }
    // Taken at the end of the scrolls, with the colours in.
    const made = await value(census);
    console.log(`${LAYOUT}: ${made.rows} line rows drawn; per row ${made.elements.toFixed(1)} elements, ${made.runs.toFixed(1)} styled runs, ${made.texts.toFixed(1)} text nodes`);
    // CPU, unlike frame times, holds still under the machine's load. With the
    // rows hidden the page's scripts still run and patch them, but the engine
    // neither styles, lays out nor paints them: the difference is its part.
    await value(steps, { steps: 100, by: 160 });
    const shown = await cpuPerStep(value, 160);
    const still = await cpuPerStep(value, 0);
    await value("const sheet = document.createElement('style'); sheet.id = 'diffscroll-hidden'; sheet.textContent = '.diff-rows__drawn { display: none; }'; document.head.appendChild(sheet);");
    const hidden = await cpuPerStep(value, 160);
    await value("document.getElementById('diffscroll-hidden').remove();");
    console.log(`${LAYOUT}: web process main thread CPU per block of 8 rows in ${shown} ms, with the rows hidden ${hidden} ms; per frame at rest ${still} ms`);
    console.log(`${LAYOUT}: per block of 8 rows in, phase by phase (ms): ${await splitPerStep(value, 160)}; at rest: ${await splitPerStep(value, 0)}`);
  } finally {
    await driver.quit();
  }
});
