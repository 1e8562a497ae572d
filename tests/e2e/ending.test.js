// The window ended while a command's git writes several files, each held a
// while by a slow smudge filter: closed as a user closes it, or by a polite
// signal (a logout, a shutdown, Ctrl+C in the terminal that started it). It
// ends after the write, and leaves what git itself leaves when it does the
// whole command in a twin of the repository copied before.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { closeWindowsOf } from './closeWindow.js';
import { eventually, fixtureRepository, git, processes, running } from './support.js';
import { inPage, openSession } from './session.js';

const SLOW = ['s1.txt', 's2.txt', 's3.txt', 's4.txt', 's5.txt', 's6.txt'];

const writeFiles = (root, prefix) => SLOW.forEach((file, i) => fs.writeFileSync(path.join(root, file), `${prefix} ${i + 1}\n`));
const commitAll = (root, message) => {
  git(root, 'add', '-A');
  git(root, 'commit', '--quiet', '-m', message);
};

/** Branch `name` made from main, its commit rewriting SLOW (each file naming the branch); back on main. */
function branchRewriting(root, name) {
  git(root, 'switch', '--quiet', '-c', name);
  writeFiles(root, name);
  commitAll(root, name);
  git(root, 'switch', '--quiet', 'main');
}

/** main and side both moved on from base: side rewrote SLOW, main m.txt. */
function diverge(root) {
  branchRewriting(root, 'side');
  fs.writeFileSync(path.join(root, 'm.txt'), 'main m\n');
  commitAll(root, 'main');
}

/** A stash of SLOW changed in the work tree; its id. */
function stashed(root) {
  writeFiles(root, 'stashed');
  git(root, 'stash', 'push', '--quiet');
  return git(root, 'rev-parse', 'refs/stash').trim();
}

/**
 * Each command: `make` readies the repository (on main at base) and answers
 * the command's arguments besides repo and opId, and the git runs that do the
 * same; a `channel` command streams.
 */
const COMMANDS = [
  {
    command: 'merge',
    make: (root) => {
      diverge(root);
      return { args: { rev: 'side', mode: 'default' }, runs: [['merge', '--', 'side']] };
    },
  },
  {
    command: 'switch',
    make: (root) => {
      branchRewriting(root, 'other');
      return { args: { target: { kind: 'branch', name: 'other' } }, runs: [['switch', '--', 'other']] };
    },
  },
  {
    command: 'reset',
    make: (root) => {
      const base = git(root, 'rev-parse', 'HEAD').trim();
      writeFiles(root, 'next');
      commitAll(root, 'next');
      return { args: { rev: base, mode: 'hard' }, runs: [['reset', '--quiet', '--hard', base, '--']] };
    },
  },
  {
    command: 'rebase',
    make: (root) => {
      diverge(root);
      return { args: { onto: 'side' }, runs: [['rebase', '--', 'side']] };
    },
  },
  {
    command: 'pull',
    channel: true,
    make: (root) => {
      const remote = path.join(path.dirname(root), 'remote.git');
      const other = path.join(path.dirname(root), 'other');
      git(path.dirname(root), 'clone', '--quiet', '--bare', root, remote);
      git(root, 'remote', 'add', 'origin', remote);
      git(root, 'fetch', '--quiet', 'origin');
      git(path.dirname(root), 'clone', '--quiet', remote, other);
      writeFiles(other, 'pushed');
      git(other, 'commit', '--quiet', '-am', 'pushed');
      git(other, 'push', '--quiet', 'origin', 'main');
      return {
        args: { request: { remote: 'origin', branch: 'main', rebase: false }, batch: true },
        runs: [
          ['fetch', '--quiet', '--', 'origin', 'main'],
          ['merge', '--quiet', 'FETCH_HEAD'],
        ],
      };
    },
  },
  {
    command: 'stash_pop',
    make: (root) => ({ args: { stash: stashed(root) }, runs: [['stash', 'pop', '--quiet']] }),
  },
  {
    command: 'discard_paths',
    make: (root) => {
      writeFiles(root, 'changed');
      fs.writeFileSync(path.join(root, 'u.txt'), 'untracked\n');
      return {
        args: { tracked: SLOW, untracked: ['u.txt'] },
        runs: [
          ['restore', '--worktree', '--', ...SLOW],
          ['clean', '--quiet', '-f', '--', 'u.txt'],
        ],
      };
    },
  },
  {
    command: 'restore_conflicts',
    make: (root) => {
      branchRewriting(root, 'side');
      writeFiles(root, 'main');
      commitAll(root, 'main');
      assert.throws(() => git(root, 'merge', '--quiet', 'side'));
      git(root, 'add', '--', ...SLOW);
      return { args: { paths: SLOW }, runs: [['--literal-pathspecs', 'checkout', '-m', '--', ...SLOW]] };
    },
  },
];

/** The two ways the window ends, given its process id. */
const ENDS = [
  { name: 'closed', end: (pid) => closeWindowsOf(pid) },
  { name: 'SIGTERM', end: (pid) => process.kill(pid, 'SIGTERM') },
];

const OPERATION_FILES = ['MERGE_HEAD', 'MERGE_MSG', 'MERGE_MODE', 'ORIG_HEAD', 'AUTO_MERGE', 'rebase-merge', 'rebase-apply', 'index.lock'];

/**
 * What git shows of the repository: HEAD and every ref by their trees and
 * subjects (the window commits at its own time, the twin at the suite's),
 * the index and its resolve-undo records, the status, the stashes, the
 * operation's files and every file.
 */
function view(root) {
  const files = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const at = path.join(folder, entry.name);
      if (entry.name === '.git') continue;
      if (entry.isDirectory()) walk(at);
      else files.push(`${path.relative(root, at)}:\n${fs.readFileSync(at, 'utf8')}`);
    }
  };
  walk(root);
  const operation = OPERATION_FILES.map((name) => {
    const at = path.join(root, '.git', name);
    if (!fs.existsSync(at)) return '';
    return fs.statSync(at).isDirectory() ? `${name} is a folder\n` : `${name}:\n${fs.readFileSync(at, 'utf8')}`;
  });
  return [
    git(root, 'rev-parse', '--symbolic-full-name', 'HEAD'),
    git(root, 'log', '-1', '--format=%T %s', 'HEAD'),
    git(root, 'for-each-ref', '--format=%(refname) %(tree) %(subject)'),
    git(root, 'ls-files', '-s'),
    git(root, 'ls-files', '--resolve-undo'),
    git(root, 'status', '--porcelain', '--branch', '--untracked-files=all'),
    git(root, 'stash', 'list', '--format=%T %s'),
    ...operation,
    ...files,
  ].join('');
}

/** The process that started git, which started the filter whose command line names `script`. */
function programRunning(script) {
  const all = processes();
  const filter = all.find((p) => p.cmdline.includes(script));
  const git = filter && all.find((p) => p.pid === filter.parent);
  return git && all.find((p) => p.pid === git.parent);
}

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').length - 1 : 0);

describe('the window ended while git writes', () => {
  let driver;
  after(async () => {
    await driver?.quit().catch(() => {});
  });

  for (const { command, channel, make } of COMMANDS) {
    for (const { name, end } of ENDS) {
      test(`${command}, the window ${name}`, async () => {
        const { folder, root } = fixtureRepository(`ending-${command}`);
        writeFiles(root, 'base');
        fs.writeFileSync(path.join(root, 'm.txt'), 'base m\n');
        commitAll(root, 'base');
        const { args, runs } = make(root);
        const twin = path.join(folder, 'twin');
        fs.cpSync(root, twin, { recursive: true });

        // git runs the filter once for each file it writes, one after another.
        const smudge = path.join(folder, 'slow-smudge');
        const started = path.join(folder, 'smudge-started');
        fs.writeFileSync(smudge, `#!/bin/sh\necho >> '${started}'\nsleep 0.4\ncat\n`, { mode: 0o755 });
        fs.writeFileSync(path.join(root, '.git/info/attributes'), 's*.txt filter=slow\n');
        git(root, 'config', 'filter.slow.smudge', smudge);

        driver = await openSession();
        const sent = await inPage(
          driver,
          `const request = { ...args.args, repo: args.root, opId: 'end-1' };
           if (args.streams) request.onPage = new window.__TALVORU_IPC__.Channel();
           window.__sent = window.__TALVORU_IPC__.invoke(args.command, request);
           return null;`,
          { args, root, command, streams: Boolean(channel) },
        );
        assert.equal(sent.ok, true, JSON.stringify(sent));
        await eventually(
          () => lines(started),
          (n) => n >= 2,
          'the filter to begin its second file',
          60_000,
        );
        const window = programRunning(smudge);
        assert.ok(window, `the window runs ${command}`);
        await end(window.pid);

        await eventually(
          () => running(window.pid),
          (alive) => !alive,
          'the window to end',
          90_000,
        );
        await driver.quit().catch(() => {});
        driver = undefined;
        assert.equal(processes().filter((p) => p.cmdline.includes(smudge)).length, 0, 'git still writes');
        for (const run of runs) git(twin, ...run);
        assert.equal(view(root), view(twin));
      });
    }
  }
});
