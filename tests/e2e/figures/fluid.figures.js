// Figures of a fluid window, each a ratio against a yardstick measured in the
// same run (bench/fluid.sh runs this; it is no test and asserts no time):
//   start    process start to the home list drawn, launched without WebDriver,
//            beside a bare GTK window with a web view of the same size showing a
//            static page; the PSS of both (program, web and network processes);
//            and the colours the screen shows while the window comes up (X grabs
//            in a tight loop): no frame may be black or white before content.
//   rows     opening a repository to its first graph rows drawn beside
//            `git log --all --date-order -n 200` (+100 ms) on the same repository.
//   search   the graph's filter text typed into its search field to its first rows
//            drawn beside `git log --all -i -F --grep=TEXT -n 200`.
//   memory   the window's PSS after scrolling the graph of a million commits to
//            row 100,000 and back, and 3 s and 15 s after closing the repository.
//   scroll   frames per second of real wheel scrolling (xdotool, click 5) through
//            the graph of 100k commits, the graph of an integrated history (80k
//            commits, 10-30 lanes at once: integratedHistory.js) and the unified
//            and side-by-side diffs of a 4,000- and a 50,000-line file, beside a
//            plain list of the same rows drawn over the same place in the same page.
//            PARTS=1 adds the integrated graph with its "+N" labels, its lanes and
//            its badges hidden in turn, each beside the plain list.
// Every line carries the load average. Rounds alternate ours and the yardstick.
//   CASES          which of the above (default all), e.g. "start rows"
//   BENCH_DIR      where generated repositories are kept (bench/fluid.sh: build/bench-repos)
//   ROUNDS         rounds of each timing (default 5)
//   BIG_COMMITS    the million-commit history's size (default 1000000)
//   INTEGRATED_COMMITS  the integrated history's size (default 80000)
//   BASELINE_BIN   an older test build whose start is taken in the same rounds, it and ours
//                  in turns right after the bare window (start only)
// Not among the defaults, CASES=parts: the empty window's processes, the bare window
// showing the static page and then with one part of our page more each time (the
// style sheet, its fonts drawn, the page's module parsed, run without a back end,
// run without its later chunks), beside our program's own.
import { test } from 'node:test';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, openSession, pageValue, figureWindow } from '../session.js';
import { eventually, shotsFolder, writeSettings } from '../support.js';
import { diffRepository } from './diffRepository.js';
import { filteredRowsShown, scrollDownAndBack, walkGraphTo } from './graphScroll.js';
import { memory as processMemory, programPid } from './processes.js';
import { seedIndex } from './homeList.js';
import { integratedHistory } from './integratedHistory.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const CASES = (process.env.CASES ?? 'start rows search memory scroll').split(/[\s,]+/);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const BIG_COMMITS = Number(process.env.BIG_COMMITS ?? 1_000_000);
const INTEGRATED_COMMITS = Number(process.env.INTEGRATED_COMMITS ?? 80_000);
const BASELINE_BIN = process.env.BASELINE_BIN ?? null;
// Every start watched on the screen, not the first one only: the content's first picture there, beside the page's mark.
const SCREEN = process.env.SCREEN === '1';
const keep = process.env.BENCH_DIR ?? path.join(os.tmpdir(), 'talvoru-bench');
const tools = path.join(path.dirname(binary), '..', 'bench-tools');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
const load = () => `load ${os.loadavg().map((v) => v.toFixed(1)).join(' ')}`;
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ratioLine = (label, ours, theirs, target, unit = 'ms') => {
  const ratio = ours / theirs;
  const verdict = ratio <= target ? 'ok' : 'OVER TARGET';
  console.log(`  ${label}: ${ours.toFixed(0)} ${unit} beside ${theirs.toFixed(0)} ${unit}, ratio ${ratio.toFixed(2)} (target <= ${target}) ${verdict}; ${load()}`);
};

/** Builds the C yardsticks beside the program (gcc, pkg-config), when missing or older than their source. */
function tool(name, libraries) {
  const source = path.join(root, 'bench/window', `${name}.c`);
  const out = path.join(tools, name);
  if (!fs.existsSync(out) || fs.statSync(out).mtimeMs < fs.statSync(source).mtimeMs) {
    fs.mkdirSync(tools, { recursive: true });
    const flags = libraries.length ? execFileSync('pkg-config', ['--cflags', '--libs', ...libraries], { encoding: 'utf8' }).trim().split(/\s+/) : [];
    execFileSync('gcc', ['-O2', '-o', out, source, ...flags, '-lX11']);
  }
  return out;
}

// ---- processes and memory

/** Each process's median PSS and anonymous part over `runs` (their `processes`: name, pss and anon in KiB), in MiB. */
function medianByProcess(runs) {
  const names = [...new Set(runs.flatMap((run) => run.processes.map((entry) => entry.name)))];
  return names
    .map((name) => {
      const of = (key) => median(runs.map((run) => run.processes.find((entry) => entry.name === name)?.[key] ?? 0)) / 1024;
      return `${name} ${of('pss').toFixed(0)} (anon ${of('anon').toFixed(0)})`;
    })
    .join(', ');
}

/**
 * PSS and its anonymous part, summed over the tree. Shared libraries' pages are
 * split among every process mapping them, so other WebKit processes on the
 * machine starting or ending move the PSS; the anonymous part is the window's own.
 */
function pssReading(top, byName = null) {
  const entries = processMemory(top);
  if (byName) for (const entry of entries) byName.push(`${entry.name} ${(entry.pss / 1024).toFixed(0)} (anon ${(entry.anon / 1024).toFixed(0)})`);
  const sum = (key) => entries.reduce((total, entry) => total + entry[key], 0);
  return { pss: sum('pss'), anon: sum('anon') };
}


// ---- repositories

/**
 * A history of `commits` commits through git fast-import, kept in BENCH_DIR:
 * main with a side branch forked every 50 commits and merged back 30 later,
 * 40 branch tips, and every 7th subject saying "Fix parser".
 */
function generatedHistory(name, commits, merges = true) {
  const repo = path.join(keep, name);
  if (fs.existsSync(path.join(repo, '.complete'))) return repo;
  fs.rmSync(repo, { recursive: true, force: true });
  fs.mkdirSync(repo, { recursive: true });
  git(repo, 'init', '--quiet', '--initial-branch=main');
  const child = spawn('git', ['fast-import', '--quiet'], { cwd: repo, stdio: ['pipe', 'inherit', 'inherit'] });
  const done = new Promise((resolve, reject) => child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`fast-import ended ${code}`)))));
  let buffer = [];
  const flush = () => {
    child.stdin.write(buffer.join(''));
    buffer = [];
  };
  let mainTip = 0;
  let sideTip = 0;
  for (let m = 1; m <= commits; m += 1) {
    const subject = m % 7 === 0 ? `Fix parser edge ${m}` : `change ${m} of the widget`;
    const message = `${subject}\n\nBody of ${m}.\n`;
    const time = 1500000000 + m * 17;
    const who = `Dev ${m % 13} <dev${m % 13}@example.com>`;
    const phase = m % 50;
    // Within 11..39 of every 50, odd commits go on a side branch forked at 10; 40 merges it.
    const onSide = merges && phase > 10 && phase < 40 && m % 2 === 1;
    const header = `mark :${m}\nauthor ${who} ${time} +0000\ncommitter ${who} ${time} +0000\ndata ${message.length}\n${message}`;
    if (onSide) {
      buffer.push(`commit refs/heads/side\n${header}from :${sideTip || mainTip}\nM 100644 inline s${m % 5}\ndata 2\n${m % 10}\n\n`);
      sideTip = m;
    } else {
      const parents = mainTip ? `from :${mainTip}\n${merges && phase === 40 && sideTip ? `merge :${sideTip}\n` : ''}` : '';
      buffer.push(`commit refs/heads/main\n${header}${parents}M 100644 inline f${m % 97}\ndata 2\n${m % 10}\n\n`);
      mainTip = m;
      if (phase === 40) sideTip = 0;
    }
    if (buffer.length >= 5000) flush();
  }
  for (let b = 0; b < 40; b += 1) buffer.push(`reset refs/heads/topic-${b}\nfrom :${commits - b * 997}\n\n`);
  flush();
  child.stdin.end();
  return done.then(() => {
    git(repo, 'reset', '--quiet', '--hard', 'main');
    git(repo, 'commit-graph', 'write', '--reachable');
    fs.writeFileSync(path.join(repo, '.complete'), '');
    return repo;
  });
}

const gitTime = (repo, args) => {
  const start = process.hrtime.bigint();
  const result = spawnSync('git', args, { cwd: repo, maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  if (result.status !== 0) throw new Error(`git ${args.join(' ')} failed`);
  return Number(process.hrtime.bigint() - start) / 1e6;
};

// ---- the start

/** Spawns `program` as a user would and resolves at its projects-drawn mark with ms from the spawn, the window's PSS, and the grabbed frames. */
async function timedStart(program, env, { memory = false, grab = false, shots = false, args = [] } = {}) {
  const frameFolder = grab && shots ? fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-frames-')) : null;
  const grabber = grab
    ? spawn(tool('frame_grabber', ['gdk-pixbuf-2.0']), ['6000', '200', '200', '1000', '500', ...(frameFolder ? [frameFolder] : [])], {
        stdio: ['ignore', 'pipe', 'ignore'],
      })
    : null;
  let grabbed = '';
  grabber?.stdout.on('data', (chunk) => (grabbed += chunk));
  // Heard from the spawn on: a slow start can outlast the grabber's time.
  const grabberDone = grabber ? new Promise((resolve) => grabber.on('exit', resolve)) : null;
  if (grabber) await sleep(300);
  const spawned = Date.now();
  const child = spawn(program, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'] });
  let drawn = null;
  let kib = null;
  const marks = {};
  let processes = [];
  try {
    drawn = await new Promise((resolve, reject) => {
      let text = '';
      const timer = setTimeout(() => reject(new Error(`${program} drew nothing within 30 s`)), 30_000);
      child.stderr.on('data', (chunk) => {
        text += chunk;
        for (const [, name, at] of text.matchAll(/^talvoru-mark talvoru:(\S+) (\d+)$/gm)) marks[name] = Number(at) - spawned;
        const match = /^talvoru-mark talvoru:projects-drawn (\d+)$/m.exec(text);
        if (!match) return;
        clearTimeout(timer);
        resolve(Number(match[1]));
      });
      child.on('exit', (code) => reject(new Error(`${program} ended (${code}) before drawing: ${text.slice(-400)}`)));
    });
    if (memory) {
      await sleep(2000);
      processes = processMemory(child.pid);
      kib = processes.reduce((total, entry) => total + entry.pss, 0);
    }
    await grabberDone;
  } finally {
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode === null ? child.on('exit', resolve) : resolve()));
    grabber?.kill('SIGTERM');
  }
  const frames = grabbed.trim().split('\n').filter(Boolean).map((line) => {
    const [at, kind, picture] = line.split(' ');
    return { at: Number(at), kind, picture };
  });
  // The window's first picture is its background; the next one is its content on the screen, and the
  // last one the content at rest (a face swapped in after the first picture makes one more).
  const shown = frames.filter((frame) => frame.kind !== 'root');
  const onScreen = shown.find((frame) => frame.picture !== shown[0]?.picture);
  const settled = shown.find((frame) => frame.picture === shown.at(-1)?.picture);
  const since = (frame) => (frame && frame !== shown[0] ? frame.at - spawned : null);
  return { ms: drawn - spawned, marks, kib, processes, frames, drawnAt: drawn, spawned, frameFolder, onScreen: since(onScreen), settled: since(settled) };
}

/**
 * Keeps the screens the grabber saved during a start (each new picture of the
 * window's middle) among the suite's screenshots, named after their time from
 * the spawn, and answers how many.
 */
function keepStartShots(run, who) {
  if (!run.frameFolder) return 0;
  const folder = shotsFolder();
  for (const name of fs.readdirSync(folder)) if (name.startsWith(`start-${who}-`)) fs.rmSync(path.join(folder, name));
  const times = fs
    .readdirSync(run.frameFolder)
    .map((name) => Number(path.basename(name, '.png')))
    .sort((a, b) => a - b);
  times.forEach((at, index) => {
    const name = `start-${who}-${String(index + 1).padStart(2, '0')}-${at - run.spawned}ms.png`;
    fs.copyFileSync(path.join(run.frameFolder, `${at}.png`), path.join(folder, name));
  });
  fs.rmSync(run.frameFolder, { recursive: true, force: true });
  return times.length;
}

/**
 * The colours the window showed from its first frame on, and how many grabs
 * before its content showed another colour than the content's background (the
 * colour it ends with): a black, white or grey frame the user would see flash.
 */
function framesSeen(frames, drawnAt) {
  const shown = frames.filter((frame) => frame.kind !== 'root');
  const background = shown.at(-1)?.kind;
  const sequence = [];
  for (const frame of shown) if (sequence.at(-1)?.kind !== frame.kind) sequence.push(frame);
  const when = (frame) => `${frame.kind} at ${frame.at - drawnAt >= 0 ? '+' : ''}${frame.at - drawnAt} ms`;
  const bad = shown.filter((frame) => frame.at <= drawnAt && frame.kind !== background).length;
  return { grabs: frames.length, sequence: sequence.slice(0, 8).map(when).join(' > '), bad, background };
}

test('fluid figures', async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-fluid-'));
  console.log(`fluid window figures (${ROUNDS} rounds, medians; ${load()}):`);
  try {
    const small = seedIndex(base);
    writeSettings(null);
    if (CASES.includes('start')) await startFigures();
    if (CASES.includes('parts')) await partsFigures(base);
    const needHistories = CASES.some((name) => ['rows', 'search', 'memory', 'scroll'].includes(name));
    if (!needHistories) return;
    const histories = {
      'own history': root,
      '100k commits': await generatedHistory('fluid-100000', 100_000, true),
      [`${BIG_COMMITS / 1000}k commits`]: await generatedHistory(`fluid-${BIG_COMMITS}`, BIG_COMMITS, true),
    };
    const driver = await openSession();
    const value = pageValue(driver);
    try {
      await figureWindow(driver);
      if (CASES.includes('rows')) await rowsFigures(value, histories, small);
      if (CASES.includes('search')) await searchFigures(value, histories, small);
      if (CASES.includes('memory')) await memoryFigures(value, histories[`${BIG_COMMITS / 1000}k commits`], small);
      if (CASES.includes('scroll')) {
        const integrated = await integratedHistory(keep, INTEGRATED_COMMITS);
        await graphScrollFigures(driver, value, { '100k commits': histories['100k commits'], [`an integrated history of ${INTEGRATED_COMMITS / 1000}k commits`]: integrated });
      }
    } finally {
      await driver.quit();
    }
    if (CASES.includes('scroll')) await diffScrollFigures();
  } finally {
    fs.rmSync(base, { recursive: true, force: true });
  }
});

// The program paints on the CPU on a machine without a render node; the bare window is told the same.
const bareEnv = () =>
  fs.existsSync('/dev/dri') && fs.readdirSync('/dev/dri').some((n) => n.startsWith('renderD')) ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };

async function startFigures() {
  const bare = tool('bare_window', ['gtk+-3.0', 'webkit2gtk-4.1']);
  const cpu = bareEnv();
  const ours = [];
  const theirs = [];
  const older = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    theirs.push(await timedStart(bare, cpu, { memory: true, grab: SCREEN || round === 0, shots: round === 0 }));
    // The program started right after another one's exit starts slower (100-120 ms of the page's part in
    // turns at load 10-13), so ours and the baseline take turns at coming second.
    const oursFirst = round % 2 === 0;
    if (BASELINE_BIN && !oursFirst) older.push(await timedStart(BASELINE_BIN, { TALVORU_E2E: '1' }, { memory: true, grab: SCREEN }));
    ours.push(await timedStart(binary, { TALVORU_E2E: '1' }, { memory: true, grab: SCREEN || round === 0, shots: round === 0 }));
    if (BASELINE_BIN && oursFirst) older.push(await timedStart(BASELINE_BIN, { TALVORU_E2E: '1' }, { memory: true, grab: SCREEN }));
  }
  ratioLine('start to the home list drawn, beside a bare window with a static page', median(ours.map((r) => r.ms)), median(theirs.map((r) => r.ms)), 1.1);
  ratioLine('PSS of the empty window (program, web and network processes), beside the bare window', median(ours.map((r) => r.kib)) / 1024, median(theirs.map((r) => r.kib)) / 1024, 1.1, 'MiB');
  const steps = (runs) => {
    const step = (name) => median(runs.map((run) => run.marks[name] ?? NaN)).toFixed(0);
    const page = median(runs.map((run) => run.marks['projects-drawn'] - run.marks.navigation)).toFixed(0);
    return `page navigation ${step('navigation')}, entry ${step('entry')}, module ${step('module')}, settings ${step('settings')}, mounted ${step('mounted')}, projects loaded ${step('projects-loaded')}, drawn ${step('projects-drawn')}; the page's part (navigation to drawn) ${page}`;
  };
  console.log(`  talvoru's marks from the spawn (ms): ${steps(ours)}`);
  if (BASELINE_BIN) {
    console.log(`  the baseline's (${BASELINE_BIN}), in the same rounds: ${steps(older)}`);
    ratioLine('the baseline: start to the home list drawn, beside the bare window', median(older.map((r) => r.ms)), median(theirs.map((r) => r.ms)), 1.1);
    ratioLine('the baseline: PSS of the empty window, beside the bare window', median(older.map((r) => r.kib)) / 1024, median(theirs.map((r) => r.kib)) / 1024, 1.1, 'MiB');
  }
  if (SCREEN) {
    const onScreen = (runs) => median(runs.map((run) => run.onScreen ?? NaN));
    const settled = (runs) => median(runs.map((run) => run.settled ?? NaN));
    const lag = (runs) => median(runs.map((run) => (run.onScreen ?? NaN) - run.ms)).toFixed(0);
    ratioLine('start to the home list on the screen (its first picture there), beside the bare window', onScreen(ours), onScreen(theirs), 1.1);
    ratioLine('start to the home list at rest on the screen (its last picture), beside the bare window', settled(ours), settled(theirs), 1.1);
    console.log(`    on the screen after the page's mark by (ms, medians): talvoru ${lag(ours)}, bare window ${lag(theirs)}${BASELINE_BIN ? `, the baseline ${lag(older)}` : ''}`);
    if (BASELINE_BIN) {
      ratioLine('the baseline: start to the home list on the screen, beside the bare window', onScreen(older), onScreen(theirs), 1.1);
      ratioLine('the baseline: start to the home list at rest on the screen, beside the bare window', settled(older), settled(theirs), 1.1);
    }
  }
  const baselineProcesses = BASELINE_BIN ? `; the baseline ${medianByProcess(older)}` : '';
  console.log(`  PSS by process, medians (MiB): talvoru ${medianByProcess(ours)}${baselineProcesses}; bare window ${medianByProcess(theirs)}`);
  for (const [who, run, file] of [['talvoru', ours[0], 'talvoru'], ['bare window', theirs[0], 'bare']]) {
    const seen = framesSeen(run.frames, run.drawnAt);
    console.log(`  first frames of ${who} (${seen.grabs} grabs of the screen; times from the content drawn): ${seen.sequence}; grabs before the content in another colour than its background ${seen.background}: ${seen.bad} (target 0 for talvoru)`);
    const shots = keepStartShots(run, file);
    console.log(`    the screen each time the window's middle changed: ${shots} shots, ${path.join(shotsFolder(), `start-${file}-*.png`)} (ms from the spawn; the drawn mark at ${run.ms} ms)`);
  }
}

/**
 * Pages for the bare window, each adding one part of ours to the static page:
 * the built style sheet (text kept in the system face), the sheet's fonts
 * drawn, the page's module fetched and parsed but not run (a module imported
 * before it throws, so no module of the graph runs), the page run with a
 * stand-in for the shell, and the same without the chunks loaded after its
 * first frame.
 */
function partPages(base) {
  const dist = path.resolve(path.dirname(binary), '../frontend/dist');
  const folder = path.join(base, 'parts');
  fs.mkdirSync(path.join(folder, 'assets'), { recursive: true });
  for (const name of fs.readdirSync(path.join(dist, 'assets'))) {
    const text = fs.readFileSync(path.join(dist, 'assets', name));
    // The sheet names its fonts from the root of app://app/.
    fs.writeFileSync(path.join(folder, 'assets', name), name.endsWith('.css') ? text.toString('utf8').replaceAll('/assets/', './') : text);
  }
  const assets = fs.readdirSync(path.join(folder, 'assets'));
  // The same without the chunks the page loads after its first frame (their imports fail and are let be).
  fs.mkdirSync(path.join(folder, 'first'));
  for (const name of assets.filter((name) => !name.endsWith('.js') || /^(index|app)-/.test(name))) fs.copyFileSync(path.join(folder, 'assets', name), path.join(folder, 'first', name));
  const sheet = assets.find((name) => /^index-.*\.css$/.test(name));
  const module = assets.find((name) => /^app-.*\.js$/.test(name));
  const entry = assets.find((name) => /^index-.*\.js$/.test(name));
  fs.writeFileSync(path.join(folder, 'stop.js'), "throw new Error('parsed only');\n");
  // No shell: the settings file is empty and every other command is refused.
  const standIn = `window.__TALVORU_IPC__ = {
    invoke: (cmd) => cmd === 'plugin:store|load' ? Promise.resolve(1) : cmd === 'plugin:store|entries' || cmd === 'plugin:store|get' ? Promise.resolve(cmd.endsWith('get') ? [null, false] : []) : Promise.reject('Command ' + cmd + ' not found'),
    Channel: class { toJSON() { return {}; } }, transformCallback: () => 1, unregisterCallback() {} };`;
  const mark = 'requestAnimationFrame(()=>requestAnimationFrame(()=>window.webkit.messageHandlers.mark.postMessage(String(Date.now()))));';
  const page = ({ head = '', listStyle = '', scripts = `<script>${mark}</script>` }) =>
    `<!doctype html><html><head><meta charset=utf-8><title>bare</title><style>body{margin:0;font:13px sans-serif}li{height:28px}</style>${head}</head>` +
    `<body><ul id=l style="${listStyle}"></ul><script>const l=document.getElementById('l');for(let i=0;i<40;i++){const e=document.createElement('li');` +
    `e.textContent='Project '+i;l.appendChild(e);}</script>${scripts}</body></html>`;
  const withSheet = `<link rel=stylesheet href="assets/${sheet}">`;
  const pages = {
    'static page': page({}),
    '+ style sheet': page({ head: withSheet, listStyle: 'font-family:sans-serif' }),
    '+ its fonts drawn': page({ head: withSheet }),
    '+ module parsed': page({
      head: withSheet,
      scripts: `<script type=module>import './stop.js'; import './assets/${module}';</script><script type=module>${mark}</script>`,
    }),
    '+ module run, no back end (the frame, its chunks after)': page({
      head: withSheet,
      scripts: `<div id=app></div><script>${standIn}</script><script type=module src="assets/${entry}"></script><script>setTimeout(() => { ${mark} }, 1500);</script>`,
    }),
    '+ module run, no back end, without the chunks after the frame': page({
      head: `<link rel=stylesheet href="first/${sheet}">`,
      scripts: `<div id=app></div><script>${standIn}</script><script type=module src="first/${entry}"></script><script>setTimeout(() => { ${mark} }, 1500);</script>`,
    }),
  };
  return Object.entries(pages).map(([label, html]) => {
    const file = path.join(folder, `${label.replace(/\W+/g, '-')}.html`);
    fs.writeFileSync(file, html);
    return { label, uri: `file://${file}` };
  });
}

/** The web process of the bare window with each part of our page added, beside our program's, medians of ROUNDS starts in turns. */
async function partsFigures(base) {
  const bare = tool('bare_window', ['gtk+-3.0', 'webkit2gtk-4.1']);
  const cpu = bareEnv();
  const pages = partPages(base);
  const runs = new Map([...pages.map((entry) => [entry.label, []]), ['our program', []]]);
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const entry of pages) runs.get(entry.label).push(await timedStart(bare, cpu, { memory: true, args: [entry.uri] }));
    runs.get('our program').push(await timedStart(binary, { TALVORU_E2E: '1' }, { memory: true }));
  }
  console.log(`  the empty window's processes, medians of ${ROUNDS} starts (MiB; ${load()}):`);
  for (const [label, list] of runs) console.log(`    ${label}: ${medianByProcess(list)}`);
}

// ---- first rows and search

// Ms from `start` to the first task in which `check` holds (a task-by-task poll: the store's rows draw nothing by themselves).
const firstStored = `
  const firstStored = (check, start) => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { if (check()) resolve(performance.now() - start); else channel.port2.postMessage(0); };
    channel.port2.postMessage(0);
  });`;

/** Opens `repo` after `small` and answers ms to its first graph rows drawn (a frame after they are in the page). */
async function openTimed(value, repo, small) {
  await value('await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
  await eventually(() => value('return document.querySelectorAll(\'[data-testid="graph-row"]\').length;'), (n) => n === 1, 'the small graph', 60_000);
  return value(`${firstStored}
    const start = performance.now();
    const drawn = new Promise((resolve) => {
      const check = () => document.querySelectorAll('[data-testid="graph-row"]').length > 1;
      const observer = new MutationObserver(() => {
        if (!check()) return;
        observer.disconnect();
        requestAnimationFrame(() => resolve(performance.now() - start));
      });
      observer.observe(document.body, { subtree: true, childList: true });
    });
    const stored = firstStored(() => window.__TALVORU_TEST__.repo.root === args.repo && window.__TALVORU_TEST__.graph.commits.length > 0, start);
    void window.__TALVORU_TEST__.projects.openRepository(args.repo);
    return { drawn: await drawn, stored: await stored };`, { repo });
}

/** Waits for the graph's walk to stop streaming: the user types or scrolls in a graph at rest. */
const settled = (value) =>
  eventually(() => value('const g = window.__TALVORU_TEST__.graph; return g.commits.length > 0 && !g.streaming;'), Boolean, 'the walk at rest', 120_000);

async function rowsFigures(value, histories, small) {
  for (const [name, repo] of Object.entries(histories)) {
    const ours = [];
    const theirs = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      theirs.push(gitTime(repo, ['log', '--all', '--date-order', '-n', '200', '--format=%H%x00%P%x00%an%x00%s']));
      ours.push(await openTimed(value, repo, small));
      await settled(value);
    }
    ratioLine(`${name}: open to first graph rows drawn, beside git log -n 200 + 100 ms`, median(ours.map((r) => r.drawn)), median(theirs) + 100, 1.0);
    console.log(`    (the first page in the graph store at ${median(ours.map((r) => r.stored)).toFixed(0)} ms; git log alone ${median(theirs).toFixed(0)} ms)`);
  }
}

const SEARCH = { 'own history': 'graph' };

async function searchFigures(value, histories, small) {
  for (const [name, repo] of Object.entries(histories)) {
    const text = SEARCH[name] ?? 'fix parser';
    await openTimed(value, repo, small);
    await settled(value);
    const ours = [];
    const theirs = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      theirs.push(gitTime(repo, ['log', '--all', '-i', '-F', `--grep=${text}`, '-n', '200']));
      ours.push(await value(`${firstStored}
        const graph = window.__TALVORU_TEST__.graph;
        const start = performance.now();
        const drawn = new Promise((resolve) => {
          const check = ${filteredRowsShown};
          const observer = new MutationObserver(() => {
            if (!check()) return;
            observer.disconnect();
            requestAnimationFrame(() => resolve(performance.now() - start));
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        });
        // Typed as a paste types it: one input event in the search field, which the field hands on as it does a key's.
        const field = document.querySelector('[data-testid="graph-search"]');
        field.value = args.text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        // The old rows stay on screen until the first instalment (or a short hold): they are not the answer.
        const stored = firstStored(() => graph.filters.text === args.text && !graph.reloading && graph.commits.length > 0, start);
        return { drawn: await drawn, stored: await stored };`, { text }));
      await settled(value);
      await value('window.__TALVORU_TEST__.graph.setText("");');
      await eventually(() => value('const g = window.__TALVORU_TEST__.graph; return g.filters.text === "" && g.commits.length > 0;'), Boolean, 'the unfiltered graph', 60_000);
      await settled(value);
    }
    ratioLine(`${name}: filter "${text}" to first rows drawn, beside git log --grep -n 200`, median(ours.map((r) => r.drawn)), median(theirs), 1.0);
    console.log(`    (the first page in the graph store at ${median(ours.map((r) => r.stored)).toFixed(0)} ms)`);
  }
}

// ---- memory

async function memoryFigures(value, repo, small) {
  await value('await window.__TALVORU_TEST__.projects.openRepository(args.small);', { small });
  await sleep(2000);
  const pid = programPid();
  const stages = {};
  const beforeNames = [];
  const beforeReading = pssReading(pid, beforeNames);
  const before = beforeReading.pss;
  stages.before = beforeNames.join(', ');
  await value('await window.__TALVORU_TEST__.projects.openRepository(args.repo);', { repo });
  await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n > 0, 'the big graph', 120_000);
  await sleep(2000);
  const openedNames = [];
  const openedReading = pssReading(pid, openedNames);
  const opened = openedReading.pss;
  stages.opened = openedNames.join(', ');
  // 100,000 rows loaded without scrolling: what the rows hold, apart from drawing them.
  await value(walkGraphTo, { rows: 100000 });
  await sleep(3000);
  const loadedNames = [];
  const loadedReading = pssReading(pid, loadedNames);
  const loaded = loadedReading.pss;
  stages.loaded = loadedNames.join(', ');
  // Down to row 100,000 a screen at a time, as instalments come in, then back to the top.
  const reached = await value(scrollDownAndBack, { rows: 100_000 });
  await sleep(3000);
  const scrolledNames = [];
  const scrolledReading = pssReading(pid, scrolledNames);
  const scrolled = scrolledReading.pss;
  stages.scrolled = scrolledNames.join(', ');
  // Whether the page's collector and allocator give it back on their own, given time.
  await sleep(15000);
  const restedNames = [];
  const restedReading = pssReading(pid, restedNames);
  const rested = restedReading.pss;
  stages.rested = restedNames.join(', ');
  await value('await window.__TALVORU_TEST__.projects.close();');
  await sleep(3000);
  const closedSoonNames = [];
  const closedSoonReading = pssReading(pid, closedSoonNames);
  const closedSoon = closedSoonReading.pss;
  stages.closedSoon = closedSoonNames.join(', ');
  // The page's collector and allocator give pages back over some seconds, as after the scroll.
  await sleep(12000);
  const closedNames = [];
  const closedReading = pssReading(pid, closedNames);
  const closed = closedReading.pss;
  stages.closed = closedNames.join(', ');
  const mib = (kib) => (kib / 1024).toFixed(0);
  console.log(`    100,000 rows loaded before any scrolling: ${mib(loaded)} MiB; 15 s after the scroll ${mib(rested)} MiB`);
  console.log(`    by process (MiB): with a small repository ${stages.before}; open ${stages.opened}; loaded ${stages.loaded}; scrolled ${stages.scrolled}; 15 s later ${stages.rested}; closed ${stages.closedSoon}; closed 15 s ${stages.closed}`);
  const grew = (scrolled - opened) / 1024;
  const anonGrew = (scrolledReading.anon - openedReading.anon) / 1024;
  const anonKept = (closedReading.anon - beforeReading.anon) / 1024;
  console.log(`  memory, ${BIG_COMMITS} commits: PSS with a small repository ${mib(before)} MiB, the big one open ${mib(opened)}, scrolled to row ${reached} and back ${mib(scrolled)} (grew ${grew.toFixed(0)} MiB, its anonymous part ${anonGrew.toFixed(0)}; target <= 100) ${grew <= 100 ? 'ok' : 'OVER TARGET'}, closed ${mib(closedSoon)}, 15 s later ${mib(closed)} (${closed - before <= 20 * 1024 ? 'given back' : 'NOT GIVEN BACK'}; anonymous part ${anonKept.toFixed(0)} MiB over the small repository's); ${load()}`);
}

// ---- scrolling

// Counts the page's frames for `ms` while the wheel turns under the pointer; answers frames a second and how far it scrolled.
const countFrames = `
  const body = document.querySelector(args.selector);
  const startTop = body.scrollTop;
  let frames = 0;
  const start = performance.now();
  await new Promise((resolve) => {
    const step = (now) => { frames += 1; if (now - start < args.ms) requestAnimationFrame(step); else resolve(); };
    requestAnimationFrame(step);
  });
  return { fps: frames / ((performance.now() - start) / 1000), moved: body.scrollTop - startTop };`;

// A plain list over the same place as `selector`: rows of text of the same height and number, the visible ones drawn on each scroll.
const plainList = `
  document.getElementById('fluid-plain')?.remove();
  const target = document.querySelector(args.selector);
  const rect = target.getBoundingClientRect();
  const list = document.createElement('div');
  list.id = 'fluid-plain';
  Object.assign(list.style, { position: 'fixed', left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px', height: rect.height + 'px',
    overflowY: 'auto', zIndex: 100000, background: 'var(--bg-app)', color: 'var(--text-primary, #ccc)', font: '13px sans-serif' });
  const spacer = document.createElement('div');
  spacer.style.height = args.rows * args.rowHeight + 'px';
  spacer.style.position = 'relative';
  list.appendChild(spacer);
  const pool = [];
  const visible = Math.ceil(rect.height / args.rowHeight) + 2;
  for (let i = 0; i < visible; i += 1) {
    const row = document.createElement('div');
    Object.assign(row.style, { position: 'absolute', left: 0, right: 0, height: args.rowHeight + 'px', lineHeight: args.rowHeight + 'px', whiteSpace: 'pre' });
    spacer.appendChild(row);
    pool.push(row);
  }
  const draw = () => {
    const first = Math.floor(list.scrollTop / args.rowHeight);
    pool.forEach((row, i) => {
      const at = first + i;
      row.style.top = at * args.rowHeight + 'px';
      row.textContent = at < args.rows ? at + '  ' + (at * 2654435761 % 4294967296).toString(16) + '  change ' + at + ' of the widget   Dev ' + (at % 13) : '';
    });
  };
  list.addEventListener('scroll', draw, { passive: true });
  draw();
  document.body.appendChild(list);
  return true;`;

/** Frames a second of wheel scrolling over `selector`, ours and the plain list in turns. */
async function wheelRatio(driver, value, label, selector, rows, rowHeight) {
  const ours = [];
  const theirs = [];
  const windowRect = await driver.manage().window().getRect();
  const wheel = async (sel) => {
    const rect = await value('const r = document.querySelector(args.sel).getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };', { sel });
    execFileSync('xdotool', ['mousemove', String(Math.round(windowRect.x + rect.x)), String(Math.round(windowRect.y + rect.y))]);
    await value('document.querySelector(args.sel).scrollTop = 0;', { sel });
    await sleep(300);
    const counting = value(countFrames, { selector: sel, ms: 3000 });
    const clicks = spawn('xdotool', ['click', '--repeat', '150', '--delay', '20', '5']);
    const result = await counting;
    clicks.kill('SIGTERM');
    return result;
  };
  for (let round = 0; round < ROUNDS; round += 1) {
    await value(plainList, { selector, rows, rowHeight });
    theirs.push(await wheel('#fluid-plain'));
    await value("document.getElementById('fluid-plain')?.remove();");
    ours.push(await wheel(selector));
  }
  const moved = (runs) => median(runs.map((r) => r.moved)).toFixed(0);
  const fps = (runs) => median(runs.map((r) => r.fps));
  const ratio = fps(ours) / fps(theirs);
  console.log(`  ${label} (${rows} rows): ${fps(ours).toFixed(1)} frames/s (scrolled ${moved(ours)} px) beside the plain list's ${fps(theirs).toFixed(1)} (${moved(theirs)} px), ratio ${ratio.toFixed(2)} (target >= 0.8) ${ratio >= 0.8 ? 'ok' : 'UNDER TARGET'}; ${load()}`);
}

// What a stretch of the graph's rows carries: lanes entering a row (edges), rows with a "+N" label, badges.
const graphLoad = `
  const graph = window.__TALVORU_TEST__.graph;
  const rows = Array.from({ length: Math.min(args.rows, graph.commits.length) }, (_, at) => graph.commits.at(at)).filter(Boolean);
  const edges = rows.map((row) => row.edges.length).sort((a, b) => a - b);
  const over = rows.filter((row) => row.overflow > 0 || row.lane >= 6 || row.edges.some((e) => e.fromLane >= 6 || e.toLane >= 6)).length;
  return { rows: rows.length, edges: edges[Math.floor(edges.length / 2)], most: edges.at(-1), overflow: over, refs: rows.filter((row) => row.refs.length > 0).length };`;

// Parts of the graph's rows hidden in turn (PARTS=1), each beside the plain list: where a frame's time goes.
const GRAPH_PARTS = {
  'without the "+N" labels': '.graph-canvas__overflow, .commit-rows__overflows { display: none; }',
  'without the lanes': '.graph-canvas { display: none; }',
  'without the badges': '.graph-row__refs { display: none; }',
};

async function graphScrollFigures(driver, value, histories) {
  for (const [name, repo] of Object.entries(histories)) {
    await value('await window.__TALVORU_TEST__.projects.openRepository(args.repo);', { repo });
    await eventually(() => value('return window.__TALVORU_TEST__.repo.root === args.repo && document.querySelectorAll(\'[data-testid="graph-row"]\').length > 10;', { repo }), Boolean, `the graph of ${name}`, 120_000);
    await settled(value);
    const rows = Number(git(repo, 'rev-list', '--all', '--count').trim());
    const shape = await value(graphLoad, { rows: 2000 });
    console.log(`    ${name}, its first ${shape.rows} rows: median ${shape.edges} lanes entering a row (most ${shape.most}), ${shape.overflow} with a "+N" label, ${shape.refs} with badges`);
    await wheelRatio(driver, value, `wheel through the graph of ${name}`, '[data-testid="commit-rows"]', rows, 28);
    if (process.env.PARTS !== '1' || shape.overflow === 0) continue;
    for (const [part, css] of Object.entries(GRAPH_PARTS)) {
      await value("const style = document.createElement('style'); style.id = 'fluid-part'; style.textContent = args.css; document.head.appendChild(style);", { css });
      await wheelRatio(driver, value, `  ${name} ${part}`, '[data-testid="commit-rows"]', rows, 28);
      await value("document.getElementById('fluid-part')?.remove();");
    }
  }
}

async function diffScrollFigures() {
  for (const lines of [4000, 50_000]) {
    // A file of `lines` lines rewritten whole: twice as many diff lines.
    const repo = diffRepository(lines * 2);
    writeSettings(null);
    const driver = await openSession();
    const value = pageValue(driver);
    try {
      await figureWindow(driver);
      await value('await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
      await eventually(() => value('return window.__TALVORU_TEST__.graph.commits.length;'), (n) => n === 3, 'the history', 60_000);
      await value('document.querySelector(\'[data-testid="view-button-review"]\').click();');
      await value('window.__TALVORU_TEST__.graph.select(1);');
      await eventually(() => value('const g = window.__TALVORU_TEST__.graph; return g.detail?.hash === g.commits.at(1).hash && !g.detail.loading;'), Boolean, 'the big commit', 120_000);
      const selector = '[data-testid="review-diff"] [data-testid="diff-body"]';
      for (const layout of ['unified', 'side-by-side']) {
        await value('window.__TALVORU_TEST__.review.reveal("src/table.ts"); window.__TALVORU_TEST__.review.select("src/table.ts"); await window.__TALVORU_TEST__.review.setLayout(args.layout);', { layout });
        await eventually(() => value(`const pane = document.querySelector('[data-testid="review-diff"]');
          return pane?.dataset.path === 'src/table.ts' && pane.querySelector('.diff-rows__row[data-row-kind="line"], .diff-rows__row[data-row-kind="pair"]') !== null;`), Boolean, 'the big diff drawn', 120_000);
        await sleep(1000);
        const geometry = await value(`const body = document.querySelector(args.selector);
          const row = body.querySelector('.diff-rows__row[data-row-kind="line"], .diff-rows__row[data-row-kind="pair"]');
          const rowHeight = row.getBoundingClientRect().height;
          return { rowHeight, rows: Math.round(body.scrollHeight / rowHeight) };`, { selector });
        await wheelRatio(driver, value, `wheel through the ${layout} diff of a ${lines}-line file`, selector, geometry.rows, geometry.rowHeight);
      }
    } finally {
      await driver.quit();
    }
  }
}
