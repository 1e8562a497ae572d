// A repository at a long-lived project's scale, made by git fast-import in a
// few seconds: a main line of `commits` commits, each tagged v8.2.NNNN (the
// first is the base), whose second commit adds `files` files under 80
// folders, so the base..HEAD diff holds them all; HEAD carries 50 more tags
// (release/rNN) and the branch main. References are packed, as a clone has them.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export const tagName = (at) => `v8.2.${String(at).padStart(4, '0')}`;
export const HEAD_TAGS = 50;

function fastImportStream(commits, files) {
  const parts = [];
  const when = (mark) => 1_600_000_000 + mark * 60;
  for (let mark = 1; mark <= commits; mark += 1) {
    const message = mark === 2 ? 'add the sources' : `change ${mark}`;
    parts.push(`commit refs/heads/main\nmark :${mark}\ncommitter Fixture <fixture@example.com> ${when(mark)} +0000\n`);
    parts.push(`data ${message.length}\n${message}\n`);
    if (mark === 2) {
      for (let file = 0; file < files; file += 1) {
        const body = `int f${file}(void) { return ${file}; }\n`;
        parts.push(`M 100644 inline src/d${String(file % 80).padStart(2, '0')}/file${file}.c\ndata ${body.length}\n${body}`);
      }
    }
    const log = `${mark}\n`;
    parts.push(`M 100644 inline log.txt\ndata ${log.length}\n${log}\n`);
  }
  parts.push('done\n');
  return parts.join('');
}

/** Makes the repository in `root` (a new folder); answers `root`. */
export function manyRefsRepository(root, { commits = 20_000, files = 8_000 } = {}) {
  fs.mkdirSync(root, { recursive: true });
  execFileSync('git', ['init', '--quiet', '--initial-branch=main'], { cwd: root });
  const marks = path.join(root, '.git', 'fixture-marks');
  const run = spawnSync('git', ['fast-import', '--quiet', '--done', `--export-marks=${marks}`], {
    cwd: root,
    input: fastImportStream(commits, files),
    maxBuffer: 1 << 30,
    // glibc hands each freed block of fast-import's back at once and asks anew: 20 times slower.
    env: { ...process.env, MALLOC_TOP_PAD_: String(64 << 20) },
  });
  if (run.status !== 0) throw new Error(`git fast-import failed: ${run.stderr}`);
  // Twenty thousand loose reference files take far longer to write than one packed list.
  const hashes = new Map(
    fs
      .readFileSync(marks, 'utf8')
      .trim()
      .split('\n')
      .map((line) => line.slice(1).split(' ').map((part, at) => (at === 0 ? Number(part) : part))),
  );
  const tags = [];
  for (let mark = 1; mark <= commits; mark += 1) tags.push([tagName(mark - 1), hashes.get(mark)]);
  for (let at = 0; at < HEAD_TAGS; at += 1) tags.push([`release/r${String(at).padStart(2, '0')}`, hashes.get(commits)]);
  tags.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const packed = tags.map(([name, hash]) => `${hash} refs/tags/${name}\n`).join('');
  fs.writeFileSync(path.join(root, '.git', 'packed-refs'), `# pack-refs with: peeled fully-peeled sorted \n${packed}`);
  execFileSync('git', ['reset', '--quiet', '--hard', 'main'], { cwd: root });
  return root;
}

if (process.argv[1] === new URL(import.meta.url).pathname) console.log(manyRefsRepository(path.resolve(process.argv[2])));
