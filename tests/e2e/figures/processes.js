// The processes of a running program read from /proc, for the memory figures.
import fs from 'node:fs';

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

function pssKib(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
  } catch {
    return 0;
  }
}

/** Each process of `root`'s tree with its command name and PSS in KiB; processes that ended meanwhile are left out. */
export function memory(root) {
  const named = (pid) => {
    try {
      return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      return null;
    }
  };
  return processTree(root)
    .map((pid) => ({ pid, name: named(pid), pss: pssKib(pid) }))
    .filter((entry) => entry.name !== null);
}
