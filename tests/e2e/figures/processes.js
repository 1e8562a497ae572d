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

const MIB64 = 64 * 1024 * 1024;

/** The process's mappings from /proc/PID/smaps: address range, access, inode, name, and their PSS, anonymous and lazily freed KiB. */
export function mappings(pid) {
  const maps = [];
  let current = null;
  const fields = { Pss: 'pss', Anonymous: 'anon', LazyFree: 'lazyFree' };
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ (\d+)\s*(.*)$/.exec(line);
    if (head) {
      current = { start: BigInt(`0x${head[1]}`), end: BigInt(`0x${head[2]}`), perms: head[3], inode: head[4], name: head[5], pss: 0, anon: 0, lazyFree: 0 };
      maps.push(current);
      continue;
    }
    const field = /^(Pss|Anonymous|LazyFree):\s+(\d+)/.exec(line);
    if (field && current) current[fields[field[1]]] = Number(field[2]);
  }
  return maps;
}

/**
 * The process's anonymous memory (resident, KiB) by the kind of mapping that
 * holds it, told from the layout alone: the C library's main heap, its
 * per-thread arenas (heaps of 64 MiB at 64 MiB-aligned addresses, the tail not
 * yet used mapped without access), thread stacks (a small guard without access
 * just below), executable anonymous memory (the script engine's compiled
 * code), mappings in a run of adjacent ones of a GiB or more (the engine's
 * caged heaps; the allocator's pages land beside them in some starts, so this
 * kind and the rest trade places between runs), and the rest. `regions` gives each
 * mapping holding any by its start, for a diff between two readings;
 * `lazyFree` the part given back lazily (still counted until the system needs it).
 */
export function anonymousSplit(pid) {
  const maps = mappings(pid);
  const fileless = (map) => map.inode === '0' && (map.name === '' || map.name.startsWith('[anon'));
  // Runs of adjacent file-less mappings are one reservation, split by access.
  let runStart = 0;
  for (let at = 0; at < maps.length; at += 1) {
    if (at === 0 || !fileless(maps[at]) || !fileless(maps[at - 1]) || maps[at - 1].end !== maps[at].start) runStart = at;
    maps[at].run = runStart;
  }
  const runSize = new Map();
  for (const map of maps) if (fileless(map)) runSize.set(map.run, (runSize.get(map.run) ?? 0n) + (map.end - map.start));
  const kindOf = (map, at) => {
    if (map.name === '[heap]') return 'malloc main heap';
    if (map.name === '[stack]') return 'main stack';
    if (!fileless(map)) return 'file mappings (private copies)';
    if (map.perms.includes('x')) return 'executable (compiled code)';
    const below = maps[at - 1];
    if (below && below.end === map.start && below.perms.startsWith('---') && below.end - below.start <= 65536n) return 'thread stacks';
    const block = map.start - (map.start % BigInt(MIB64));
    const next = maps[at + 1];
    const blockEnd = next && next.start === map.end && next.perms.startsWith('---') ? next.end : map.end;
    if (map.start === block && blockEnd - block === BigInt(MIB64)) return 'malloc arenas';
    if (runSize.get(map.run) >= 1n << 30n) return 'in reservations of a GiB or more';
    return 'other anonymous';
  };
  const kinds = new Map();
  const regions = new Map();
  let lazyFree = 0;
  maps.forEach((map, at) => {
    if (!map.anon) return;
    const kind = kindOf(map, at);
    kinds.set(kind, (kinds.get(kind) ?? 0) + map.anon);
    lazyFree += map.lazyFree;
    regions.set(map.start.toString(16), { kind, kib: map.anon, size: Number(map.end - map.start) / 1024 });
  });
  return { kinds, regions, lazyFree };
}

/** The process's threads counted by name. */
export function threadNames(pid) {
  const names = new Map();
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      names.set(name, (names.get(name) ?? 0) + 1);
    } catch {
      // ended meanwhile
    }
  }
  return names;
}
