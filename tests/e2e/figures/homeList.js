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

/** 20 small repositories known to the index, in 5 projects, made in `base`; answers the first one's template. */
export function seedIndex(base) {
  const template = path.join(base, 'template');
  fs.mkdirSync(template, { recursive: true });
  git(template, 'init', '--quiet', '--initial-branch=main');
  fs.writeFileSync(path.join(template, 'README.md'), 'x\n');
  git(template, 'add', 'README.md');
  git(template, 'commit', '--quiet', '-m', 'first');
  const repos = [];
  for (let i = 0; i < 20; i += 1) {
    const repo = path.join(base, `repo-${i}`);
    fs.cpSync(template, repo, { recursive: true });
    repos.push(repo);
  }
  const requests = [];
  for (let p = 0; p < 5; p += 1) requests.push({ command: 'project_create', args: { name: `Project ${p}`, paths: repos.slice(p * 4, p * 4 + 4) } });
  for (const repo of repos) requests.push({ command: 'refresh_repository', args: { path: repo, dirty: false } });
  fs.rmSync(dataFolder, { recursive: true, force: true });
  fs.mkdirSync(dataFolder, { recursive: true });
  execFileSync(invokeBinary, ['--data-dir', dataFolder, '--stdin'], { input: requests.map((r) => JSON.stringify(r)).join('\n') + '\n', maxBuffer: 1 << 26 });
  return template;
}
