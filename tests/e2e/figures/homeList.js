// The home list of the window figures: repositories and projects written to
// the index before the program starts.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { binary } from '../session.js';

const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');
const dataFolder = path.join(process.env.XDG_DATA_HOME ?? path.join(os.homedir(), '.local/share'), 'dev.talvoru.app');
const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' });

/** A repository of one commit made at `folder`; answers the folder. */
export function oneCommitRepository(folder) {
  fs.mkdirSync(folder, { recursive: true });
  git(folder, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(folder, 'README.md'), 'x\n');
  git(folder, 'add', 'README.md');
  git(folder, 'commit', '--quiet', '-m', 'first');
  return folder;
}

/** `count` copies of a one-commit repository in `base`, named by `name(i)`; answers the copies and the template. */
export function smallRepositories(base, count, name) {
  const template = oneCommitRepository(path.join(base, 'template'));
  const repos = [];
  for (let i = 0; i < count; i += 1) {
    const repo = path.join(base, name(i));
    fs.cpSync(template, repo, { recursive: true });
    repos.push(repo);
  }
  return { repos, template };
}

/**
 * A fresh index holding `projects` (name and member paths) with every member
 * refreshed; answers the answers' lines. Members first: a refresh stores only
 * a repository some project holds.
 */
export function writeIndex(projects) {
  const requests = projects.map(({ name, paths }) => ({ command: 'project_create', args: { name, paths } }));
  for (const { paths } of projects) {
    for (const repo of paths) requests.push({ command: 'refresh_repository', args: { path: repo, dirty: false } });
  }
  fs.rmSync(dataFolder, { recursive: true, force: true });
  fs.mkdirSync(dataFolder, { recursive: true });
  const out = execFileSync(invokeBinary, ['--data-dir', dataFolder, '--stdin'], {
    input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n',
    encoding: 'utf8',
    maxBuffer: 1 << 26,
  });
  return out.split('\n').filter((line) => line !== '');
}

/** 20 small repositories known to the index, in 5 projects, made in `base`; answers the first one's template. */
export function seedIndex(base) {
  const { repos, template } = smallRepositories(base, 20, (i) => `repo-${i}`);
  const projects = [];
  for (let p = 0; p < 5; p += 1) projects.push({ name: `Project ${p}`, paths: repos.slice(p * 4, p * 4 + 4) });
  writeIndex(projects);
  return template;
}
