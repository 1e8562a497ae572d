// A large history for the graph suite, made by git fast-import: a main line
// with four topic branches that advance in turn and merge back every few
// commits, so the graph has several lanes and many merges. Built once per
// size and kept in the temporary folder between runs.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const authors = ['Ana Ruiz <ana@example.com>', 'Bo Chen <bo@example.com>', 'Cai Lee <cai@example.com>', 'Dee Moss <dee@example.com>'];
const start = 1_600_000_000;

function fastImportStream(total) {
  const parts = [];
  const topics = [null, null, null, null];
  let main = null;
  let mark = 0;
  const commit = (branch, from, merge, file, message) => {
    mark += 1;
    const author = authors[mark % authors.length];
    const when = start + mark * 60;
    parts.push(`commit refs/heads/${branch}\nmark :${mark}\n`);
    parts.push(`author ${author} ${when} +0000\ncommitter ${author} ${when} +0000\n`);
    parts.push(`data ${Buffer.byteLength(message)}\n${message}\n`);
    if (from) parts.push(`from :${from}\n`);
    if (merge) parts.push(`merge :${merge}\n`);
    const content = `${mark}\n`;
    parts.push(`M 100644 inline ${file}\ndata ${content.length}\n${content}\n`);
    return mark;
  };
  main = commit('main', null, null, 'main.txt', 'start');
  while (mark < total) {
    const k = mark;
    const t = k % 4;
    if (k % 3 === 0) {
      main = commit('main', main, null, 'main.txt', `main change ${k}`);
    } else if (topics[t] !== null && k % 37 === 0) {
      main = commit('main', main, topics[t], 'main.txt', `Merge topic ${t} at ${k}`);
      topics[t] = null;
    } else {
      topics[t] = commit(`topic/${t}`, topics[t] ?? main, null, `src/t${t}/file.txt`, `topic ${t} step ${k}`);
    }
  }
  parts.push('done\n');
  return parts.join('');
}

/** The folder of a repository with `total` commits (a little more, to finish the last round). */
export function largeHistory(total = 200_000) {
  const folder = path.join(os.tmpdir(), `talvoru-e2e-history-${total}-v1`);
  if (fs.existsSync(path.join(folder, '.git', 'talvoru-complete'))) return folder;
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('git', ['init', '--quiet', '--initial-branch=main'], { cwd: folder });
  const run = spawnSync('git', ['fast-import', '--quiet', '--done'], { cwd: folder, input: fastImportStream(total), maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`git fast-import failed: ${run.stderr}`);
  execFileSync('git', ['reset', '--quiet', '--hard', 'main'], { cwd: folder });
  execFileSync('git', ['commit-graph', 'write', '--reachable'], { cwd: folder });
  fs.writeFileSync(path.join(folder, '.git', 'talvoru-complete'), '');
  return folder;
}

if (process.argv[1] === new URL(import.meta.url).pathname) console.log(largeHistory(Number(process.argv[2] ?? 200_000)));
