// The window ended by a polite signal (a logout, a shutdown, Ctrl+C in the
// terminal that started it) while a command writes: it ends the way closing
// it does, after the write, and leaves what git itself leaves.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { eventually, fixtureRepository, git, sleep } from './support.js';
import { inPage, openSession } from './session.js';

const FILES = ['a1.txt', 'a2.txt', 'a3.txt', 'a4.txt', 'a5.txt'];

/** A merge stopped on FILES (both modified), each then marked resolved. */
function resolvedMerge(suite) {
  const { folder, root } = fixtureRepository(suite);
  const write = (file, text) => fs.writeFileSync(path.join(root, file), text);
  FILES.forEach((file, i) => write(file, `base ${i + 1}\n`));
  git(root, 'add', '.');
  git(root, 'commit', '--quiet', '-m', 'base');
  git(root, 'switch', '--quiet', '-c', 'side');
  FILES.forEach((file, i) => write(file, `side ${i + 1}\n`));
  git(root, 'commit', '--quiet', '-am', 'side');
  git(root, 'switch', '--quiet', 'main');
  FILES.forEach((file, i) => write(file, `main ${i + 1}\n`));
  git(root, 'commit', '--quiet', '-am', 'main');
  assert.throws(() => git(root, 'merge', '--quiet', 'side'));
  git(root, 'add', '--', ...FILES);
  return { folder, root };
}

/** What git shows of the repository: status, index, resolve-undo records and every file. */
function view(root) {
  const files = FILES.map((file) => {
    const at = path.join(root, file);
    return fs.existsSync(at) ? `${file}:\n${fs.readFileSync(at, 'utf8')}` : `${file} is missing\n`;
  });
  return [git(root, 'status', '--porcelain'), git(root, 'ls-files', '-s'), git(root, 'ls-files', '--resolve-undo'), ...files].join('');
}

/** The processes whose command line holds `text`, with their parents. */
function processes() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.push({ pid: Number(entry), parent, cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** The process that started git, which started the filter whose command line names `script`. */
function programRunning(script) {
  const all = processes();
  const filter = all.find((p) => p.cmdline.includes(script));
  const git = filter && all.find((p) => p.pid === filter.parent);
  return git && all.find((p) => p.pid === git.parent);
}

const running = (pid) => fs.existsSync(`/proc/${pid}`) && !fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');

describe('a polite signal to the window', () => {
  let driver;
  after(async () => {
    await driver?.quit().catch(() => {});
  });

  test('SIGTERM during a restore lets it end, as git would, and ends the window', async () => {
    const { folder, root } = resolvedMerge('ending');
    const twin = resolvedMerge('ending-twin').root;
    git(twin, '--literal-pathspecs', 'checkout', '-m', '--', ...FILES);

    const smudge = path.join(folder, 'slow-smudge');
    const started = path.join(folder, 'smudge-started');
    fs.writeFileSync(smudge, `#!/bin/sh\ntouch '${started}'\nsleep 0.5\ncat\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(root, '.git/info/attributes'), 'a*.txt filter=slow\n');
    git(root, 'config', 'filter.slow.smudge', smudge);

    driver = await openSession();
    const sent = await inPage(
      driver,
      `window.__restored = window.__TALVORU_IPC__.invoke('restore_conflicts', { repo: args.root, paths: args.files, opId: 'end-1' });
       return null;`,
      { root, files: FILES },
    );
    assert.equal(sent.ok, true, JSON.stringify(sent));
    await eventually(() => fs.existsSync(started), Boolean, 'the filter to start', 30_000);
    await sleep(700); // a file or two written, more to come
    const window = programRunning(smudge);
    assert.ok(window, 'the window runs the restore');
    process.kill(window.pid, 'SIGTERM');

    await eventually(() => running(window.pid), (alive) => !alive, 'the window to end', 60_000);
    assert.equal(processes().filter((p) => p.cmdline.includes(smudge)).length, 0, 'git still writes');
    git(root, 'config', '--unset', 'filter.slow.smudge');
    assert.equal(view(root), view(twin));
  });
});
