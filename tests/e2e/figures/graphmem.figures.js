// The memory figure of fluid.figures.js taken apart, stage by stage: the PSS
// of the program, its web and network processes after opening a small
// repository, opening the million-commit history, walking ROWS rows with the
// list at the top, scrolling to the last of them and back, resting 15 s,
// closing and resting 15 s again. It asserts nothing. Run with JSC_logGC=1 and KEEP_LOG set to keep
// the driver's log: each stage's name is printed there too, between the page
// engine's collections. Run: BENCH_DIR=... bash scripts/e2e.sh figures/graphmem.figures.js
//   REPO      the history (default BENCH_DIR/fluid-1000000, made by fluid.figures.js)
//   ROWS      rows to walk before scrolling (default 100000)
//   SCROLL    0: no scroll
//   HIDE      "rows", "lanes" or "both": hidden (display: none) while scrolling
//   STRESS    the instalments walked so far read again this many times into a channel that drops them
//   MAPS      1: each process's mappings with the most PSS at each stage, its
//             anonymous memory by kind of mapping, and the web process's
//             mappings that grew most since the first stage and its threads
//   CYCLES    times to go through opening, walking, scrolling and closing (default 1):
//             a leak grows with each, memory the page keeps for reuse does not
//   KEEP_LOG  a file to copy the driver's log (the program's and its web process's stderr) to
import { test } from 'node:test';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openSession, pageValue, figureWindow } from '../session.js';
import { eventually, sleep, writeSettings } from '../support.js';
import { scrollDownAndBack, walkGraphTo } from './graphScroll.js';
import { oneCommitRepository } from './homeList.js';
import { anonymousSplit, mappings, memory, programPid, threadNames } from './processes.js';

const ROWS = Number(process.env.ROWS ?? 100_000);
const REPO = process.env.REPO ?? path.join(process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench'), 'fluid-1000000');
const load = () => `load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`;
const mib = (kib) => (kib / 1024).toFixed(0);


/** The mappings of `pid` with the most PSS, by file (anonymous ones as [anon]). */
function topMappings(pid) {
  const byPath = new Map();
  for (const map of mappings(pid)) byPath.set(map.name || '[anon]', (byPath.get(map.name || '[anon]') ?? 0) + map.pss);
  return [...byPath]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 6)
    .map(([name, kib]) => `${path.basename(name)} ${mib(kib)}`)
    .join(', ');
}

// Reads every instalment walked so far again (walk_pages) into a channel that drops them.
const readAllAgain = `
  const graph = window.__TALVORU_TEST__.graph;
  const ipc = window.__TALVORU_IPC__;
  for (let index = 0; index < graph.commits.pages; index += 64) {
    await new Promise((resolve) => {
      const channel = new ipc.Channel();
      channel.onmessage = (message) => { if (message.kind !== 'page') resolve(); };
      ipc.invoke('walk_pages', { walkId: graph.walk.walkId, index, maxPages: 64, opId: 'again-' + index, onPage: channel });
    });
  }
  return graph.commits.pages;`;

test('graph memory, stage by stage', async () => {
  writeSettings(null);
  const small = oneCommitRepository(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-graphmem-')));
  const driver = await openSession();
  const value = pageValue(driver);
  let pid = 0;
  const stage = async (label) => {
    await sleep(3000);
    await value('await window.__TALVORU_IPC__.invoke("e2e_mark", { name: args.name, at: 0 });', { name: label.replace(/\W+/g, '_') });
    const entries = memory(pid);
    const total = entries.reduce((sum, entry) => sum + entry.pss, 0);
    const anon = entries.reduce((sum, entry) => sum + entry.anon, 0);
    console.log(`  ${label}: ${mib(total)} MiB, anonymous ${mib(anon)} (${entries.map((entry) => `${entry.name} ${mib(entry.pss)}/${mib(entry.anon)}`).join(', ')})`);
    if (process.env.MAPS) for (const entry of entries) showMappings(entry);
  };
  let firstRegions = null;
  const showMappings = (entry) => {
    console.log(`    ${entry.name}: ${topMappings(entry.pid)}`);
    const { kinds, regions, lazyFree } = anonymousSplit(entry.pid);
    console.log(`      anonymous by kind: ${[...kinds].sort((a, b) => b[1] - a[1]).map(([kind, kib]) => `${kind} ${(kib / 1024).toFixed(1)}`).join(', ')}, lazily freed ${(lazyFree / 1024).toFixed(1)}`);
    if (!entry.name.startsWith('WebKitWeb')) return;
    firstRegions ??= regions;
    const grown = [...regions]
      .map(([start, region]) => ({ start, ...region, grew: region.kib - (firstRegions.get(start)?.kib ?? 0) }))
      .sort((a, b) => b.grew - a.grew)
      .slice(0, 10);
    console.log(`      grown most: ${grown.map((r) => `${r.start} ${r.kind} +${(r.grew / 1024).toFixed(1)} (of ${(r.size / 1024).toFixed(1)})`).join('; ')}`);
    const threads = threadNames(entry.pid);
    console.log(`      threads ${[...threads.values()].reduce((a, b) => a + b, 0)}: ${[...threads].map(([name, n]) => `${name}${n > 1 ? ` x${n}` : ''}`).join(', ')}`);
  };
  try {
    await figureWindow(driver, 600_000);
    console.log(`graph memory, stage by stage (${load()}):`);
    await value('await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
    await sleep(2000);
    pid = programPid();
    await stage('a small repository open');
    const cycles = Number(process.env.CYCLES ?? 1);
    for (let cycle = 1; cycle <= cycles; cycle += 1) {
      await value('await window.__TALVORU_TEST__.projects.openRepository(args.repo);', { repo: REPO });
      await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n > 0, 'the big graph', 120_000);
      await stage('the big one open');
      await value(walkGraphTo, { rows: ROWS });
      await stage(`${ROWS} rows walked`);
      for (let pass = 1; pass <= Number(process.env.STRESS ?? 0); pass += 1) {
        const pages = await value(readAllAgain);
        await stage(`${pages} pages read again into a dropping channel (${pass})`);
      }
      const hide = process.env.HIDE ?? '';
      if (hide) {
        const css = {
          rows: '.commit-rows__drawn { display: none !important; }',
          lanes: '.graph-canvas { display: none !important; }',
          both: '.commit-rows__drawn, .graph-canvas { display: none !important; }',
        }[hide];
        await value('const s = document.createElement("style"); s.textContent = args.css; document.head.append(s);', { css });
      }
      if (process.env.SCROLL !== '0') {
        const reached = await value(scrollDownAndBack, { rows: ROWS });
        await stage(`scrolled to row ${reached} and back${hide ? ` (${hide} hidden)` : ''}`);
        await sleep(12000);
        await stage('15 s later');
      }
      await value('await window.__TALVORU_TEST__.projects.close();');
      await stage('closed');
      await sleep(12000);
      await stage(`closed, 15 s later${cycles > 1 ? ` (${cycle} of ${cycles})` : ''}`);
    }
  } finally {
    await driver.quit();
    fs.rmSync(small, { recursive: true, force: true });
    const log = path.join(path.dirname(process.env.XDG_DATA_HOME), 'webdriver.log');
    if (process.env.KEEP_LOG && fs.existsSync(log)) fs.copyFileSync(log, process.env.KEEP_LOG);
  }
});
