// The processes of a running program read from /proc, for the memory figures.
import fs from 'node:fs';
import path from 'node:path';
import { binary } from '../session.js';

/** Every process below `root` (the program's web and network processes) and `root` itself. */
export function processTree(root) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let at = 0; at < tree.length; at += 1) for (const [pid, ppid] of parents) if (ppid === tree[at]) tree.push(pid);
  return tree;
}

/** The process's PSS and the anonymous part of it, in KiB; zeros once it ended. */
function pssKib(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), anon: field('Pss_Anon') };
  } catch {
    return { pss: 0, anon: 0 };
  }
}

/**
 * Each process of `root`'s tree with its command name, PSS and anonymous PSS in
 * KiB; processes that ended meanwhile are left out.
 */
export function memory(root) {
  const named = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      return null;
    }
  };
  return processTree(root)
    .map((pid) => ({ pid, name: named(pid), ...pssKib(pid) }))
    .filter((entry) => entry.name !== null);
}

/**
 * The newest process of the program that this run's driver started: other runs
 * on a shared machine start the same program, so it must have this run's
 * scratch data folder in its environment.
 */
export function programPid() {
  const mine = `XDG_DATA_HOME=${process.env.XDG_DATA_HOME}\0`;
  let newest = null;
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (fs.readFileSync(`/proc/${name}/comm`, 'utf8').trim() !== path.basename(binary).slice(0, 15)) continue;
      if (!fs.readFileSync(`/proc/${name}/environ`, 'utf8').includes(mine)) continue;
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const start = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
      if (!newest || start > newest.start) newest = { pid: Number(name), start };
    } catch {
      // ended meanwhile
    }
  }
  return newest.pid;
}
