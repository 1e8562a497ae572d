// What the page's script heap holds: a heap snapshot (WebKit's inspector, Heap
// domain) of the empty window at rest on the home list, and another after
// opening a long history, scrolling its graph a way down and back and closing
// it. For each: the heap's total beside the processes' anonymous memory, the
// classes with the most bytes and the most objects, the objects that retain
// the most with their path from the root; for the second, what came after the
// first snapshot and survived the close, grouped by the object that holds it.
// The window is reached through the inspector, not WebDriver (see
// inspector.js). Asserts nothing.
// Run: BENCH_DIR=... bash scripts/e2e.sh figures/heap.figures.js
//   REPO   the history (default BENCH_DIR/fluid-1000000, made by fluid.figures.js)
//   ROWS   rows to walk and scroll to (default 100000, as the memory figure); 0: no open at all
//   TOP    lines of each list (default 12)
//   REST   ms on the home list before the first snapshot (default 4000)
import { test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { eventually, sleep, writeSettings } from '../support.js';
import { scrollDownAndBack, walkGraphTo } from './graphScroll.js';
import { analyse, byClass, pathTo, readSnapshot } from './heapSnapshot.js';
import { seedIndex } from './homeList.js';
import { openInspectedWindow, sizeWindow } from './inspector.js';
import { memory } from './processes.js';

const REPO = process.env.REPO ?? path.join(process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench'), 'fluid-1000000');
const ROWS = Number(process.env.ROWS ?? 100_000);
const TOP = Number(process.env.TOP ?? 12);
const REST = Number(process.env.REST ?? 4000);
const load = () => `load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`;
const mb = (bytes) => (bytes / 1e6).toFixed(2);
const mib = (kib) => (kib / 1024).toFixed(0);

/**
 * A collected heap's snapshot, analysed, with the processes' anonymous memory
 * read before it (building the snapshot's text takes memory of its own).
 */
async function snapshot(window) {
  await window.send('Heap.gc');
  const anon = memory(window.pid)
    .map((entry) => `${entry.name} ${mib(entry.anon)}`)
    .join(', ');
  const { snapshotData } = await window.send('Heap.snapshot');
  return { ...analyse(readSnapshot(snapshotData)), anon };
}

/** A short name of node `at`: its class, and for functions and strings what the inspector previews of them. */
async function describe(window, heap, at) {
  const name = heap.classNames[heap.classes[at]];
  if (!['Function', 'string', 'Object', 'Array'].includes(name)) return name;
  try {
    const preview = await window.send('Heap.getPreview', { heapObjectId: heap.ids[at] });
    const text = preview.functionDescription ?? (preview.string !== undefined ? JSON.stringify(preview.string) : preview.preview?.description);
    return text ? `${name} ${text.replace(/\s+/g, ' ').slice(0, 60)}` : name;
  } catch {
    return name;
  }
}

/** The path from the root to `at`, as `Class .edge Class ...`, its last `steps` steps. */
async function pathLine(window, heap, at, steps = 7) {
  const edges = pathTo(heap, at);
  const shown = edges.slice(-steps);
  const parts = [];
  for (const edge of shown) parts.push(`${await describe(window, heap, edge.from)} ${edge.name ? `.${edge.name}` : '->'}`);
  parts.push(await describe(window, heap, at));
  return `${edges.length > steps ? '... ' : ''}${parts.join(' ')}`;
}

const classLine = (entries) => entries.slice(0, TOP).map((entry) => `${entry.name} ${entry.count} / ${mb(entry.bytes)}`).join('; ');

/** Prints the heap's total, the processes' anonymous memory and the top classes. */
function printTotals(label, heap) {
  let bytes = 0;
  for (let at = 0; at < heap.count; at += 1) bytes += heap.sizes[at];
  console.log(`  ${label}: heap ${heap.count} objects, ${mb(bytes)} MB (anonymous memory, MiB: ${heap.anon}); ${load()}`);
  console.log(`    by self size (class objects / MB): ${classLine(byClass(heap, 'bytes'))}`);
  console.log(`    by count: ${classLine(byClass(heap, 'count'))}`);
}

/** The objects that retain the most beneath the global object and the engine's own roots, with their paths. */
async function printRetainers(window, heap, label, only = () => true) {
  const candidates = [];
  for (let at = 0; at < heap.count; at += 1) {
    if (at === heap.root || !only(at) || heap.dominator[at] < 0) continue;
    // Only tops of their own: a node dominated by a listed one is inside it.
    const name = heap.classNames[heap.classes[at]];
    if (name === 'GlobalObject' || name === 'JSGlobalProxy' || name === 'Window' || name === 'JSDOMWindow') continue;
    candidates.push(at);
  }
  candidates.sort((a, b) => heap.retained[b] - heap.retained[a]);
  const shown = [];
  const inside = (at) => shown.some((top) => isDominatedBy(heap, at, top));
  for (const at of candidates) {
    if (shown.length >= TOP) break;
    if (inside(at)) continue;
    shown.push(at);
  }
  const children = new Map(shown.map((at) => [at, []]));
  for (let at = 0; at < heap.count; at += 1) children.get(heap.dominator[at])?.push(at);
  console.log(`    ${label} (MB retained: path; the largest it holds alone):`);
  for (const at of shown) {
    console.log(`      ${mb(heap.retained[at])} MB: ${await pathLine(window, heap, at)}`);
    const held = children.get(at).sort((a, b) => heap.retained[b] - heap.retained[a]).slice(0, 6);
    const named = [];
    for (const child of held) {
      const edge = heap.out[at].find((candidate) => candidate.to === child);
      named.push(`${edge?.name || '->'} ${await describe(window, heap, child)} ${mb(heap.retained[child])}`);
    }
    console.log(`        ${named.join('; ')}`);
  }
}

function isDominatedBy(heap, at, top) {
  for (let node = at; node !== heap.root && node >= 0; node = heap.dominator[node]) if (node === top) return true;
  return false;
}

/** For objects made after the first snapshot: the topmost new object dominating each, with what they hold in all. */
async function printSurvivors(window, heap, newSince) {
  const isNew = (at) => heap.ids[at] > newSince;
  let count = 0;
  let bytes = 0;
  const groups = new Map();
  for (let at = 0; at < heap.count; at += 1) {
    if (!isNew(at) || heap.dominator[at] < 0) continue;
    count += 1;
    bytes += heap.sizes[at];
    let top = at;
    while (heap.dominator[top] !== heap.root && isNew(heap.dominator[top])) top = heap.dominator[top];
    const group = groups.get(top) ?? { count: 0, bytes: 0 };
    group.count += 1;
    group.bytes += heap.sizes[at];
    groups.set(top, group);
  }
  console.log(`    made since the first snapshot and alive: ${count} objects, ${mb(bytes)} MB`);
  console.log(`      by self size: ${classLine(byClass(heap, 'bytes', isNew))}`);
  console.log(`      by count: ${classLine(byClass(heap, 'count', isNew))}`);
  const largest = [];
  for (let at = 0; at < heap.count; at += 1) if (isNew(at) && heap.dominator[at] >= 0) largest.push(at);
  largest.sort((a, b) => heap.sizes[b] - heap.sizes[a]);
  console.log('      the largest (bytes: path):');
  for (const at of largest.slice(0, TOP)) console.log(`        ${heap.sizes[at]}: ${await pathLine(window, heap, at)}`);
  console.log('      held through (the topmost new object, new objects / MB under it, its path):');
  for (const [top, group] of [...groups].sort((a, b) => b[1].bytes - a[1].bytes).slice(0, TOP)) {
    console.log(`        ${group.count} / ${mb(group.bytes)}: ${await pathLine(window, heap, top)}`);
  }
}

test('page heap', async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-heap-'));
  seedIndex(base);
  writeSettings(null);
  const window = await openInspectedWindow();
  const { value } = window;
  try {
    sizeWindow(window.pid, 1440, 900);
    // The page may still be navigating, which drops the inspector's script: read again then.
    const ready = () => value('return document.querySelector(\'[data-testid="home-summary"]\') !== null && window.__TALVORU_TEST__?.graph !== undefined;').catch(() => false);
    await eventually(ready, Boolean, 'the home list and the later chunks', 30_000);
    await sleep(REST);
    await window.send('Heap.enable');
    console.log(`page heap (${load()}):`);
    const rest = await snapshot(window);
    printTotals('the empty window at rest', rest);
    await printRetainers(window, rest, 'retaining the most');
    if (ROWS === 0) return;
    let newest = 0;
    for (let at = 0; at < rest.count; at += 1) newest = Math.max(newest, rest.ids[at]);
    await value('await window.__TALVORU_TEST__.projects.openRepository(args.repo);', { repo: REPO });
    await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n > 0, 'the graph', 120_000);
    await value(walkGraphTo, { rows: ROWS });
    const reached = await value(scrollDownAndBack, { rows: ROWS });
    await sleep(2000);
    const open = await snapshot(window);
    printTotals(`${path.basename(REPO)} open, scrolled to row ${reached} and back`, open);
    await value('await window.__TALVORU_TEST__.projects.close();');
    await sleep(15_000);
    const closed = await snapshot(window);
    printTotals('closed, 15 s later', closed);
    await printRetainers(window, closed, 'retaining the most');
    await printSurvivors(window, closed, newest);
  } finally {
    await window.quit();
    fs.rmSync(base, { recursive: true, force: true });
  }
});
