// Reading JavaScriptCore's heap snapshot (the inspector's Heap.snapshot): its
// nodes (id, self size, class, flags) and edges (from, to, type, name or
// index), turned into arrays by node index, with each node's dominator, its
// retained size and the shortest path from the root, for the heap figure.

/** Parses the snapshot's JSON into flat arrays; node 0 of the list is the root. */
export function readSnapshot(text) {
  const json = JSON.parse(text);
  const width = json.type === 'GCDebuggingSnapshot' ? 7 : 4;
  const count = json.nodes.length / width;
  const ids = new Float64Array(count);
  const sizes = new Float64Array(count);
  const classes = new Int32Array(count);
  const indexOf = new Map();
  for (let at = 0; at < count; at += 1) {
    ids[at] = json.nodes[at * width];
    sizes[at] = json.nodes[at * width + 1];
    classes[at] = json.nodes[at * width + 2];
    indexOf.set(ids[at], at);
  }
  const edges = [];
  for (let at = 0; at < json.edges.length; at += 4) {
    const from = indexOf.get(json.edges[at]);
    const to = indexOf.get(json.edges[at + 1]);
    if (from === undefined || to === undefined) continue;
    const type = json.edgeTypes[json.edges[at + 2]];
    const data = json.edges[at + 3];
    const name = type === 'Index' ? `[${data}]` : type === 'Internal' ? '' : json.edgeNames[data];
    edges.push({ from, to, name });
  }
  const out = Array.from({ length: count }, () => []);
  const into = Array.from({ length: count }, () => []);
  for (const edge of edges) {
    out[edge.from].push(edge);
    into[edge.to].push(edge);
  }
  const root = indexOf.get(0) ?? 0;
  return { count, ids, sizes, classes, classNames: json.nodeClassNames, out, into, root };
}

/**
 * Adds each node's `depth` order (breadth first from the root, `parent` the
 * edge it was first reached by), `dominator` and `retained` size (its own and
 * that of every node only reachable through it), by Cooper, Harvey and
 * Kennedy's iteration over a depth-first post-order.
 */
export function analyse(snapshot) {
  const { count, out, into, sizes, root } = snapshot;
  // Paths prefer the page's own objects: a step out of the engine's code (code
  // blocks, executables, structures) counts, others are free (a 0-1 search).
  const parent = new Array(count).fill(null);
  const cost = new Float64Array(count).fill(Infinity);
  const engine = snapshot.classNames.map((name) => /CodeBlock|Executable|^Structure|SymbolTable|InjectedScript|ModuleLoader|ModuleRecord/.test(name));
  cost[root] = 0;
  const front = [root];
  const back = [];
  while (front.length || back.length) {
    const node = front.length ? front.pop() : back.shift();
    const step = node === root || engine[snapshot.classes[node]] ? 1 : 0;
    for (const edge of out[node]) {
      if (cost[node] + step >= cost[edge.to]) continue;
      cost[edge.to] = cost[node] + step;
      parent[edge.to] = edge;
      (step ? back : front).push(edge.to);
    }
  }
  const order = new Int32Array(count).fill(-1);
  const postOrder = [];
  const stack = [[root, 0]];
  order[root] = -2;
  while (stack.length) {
    const top = stack[stack.length - 1];
    const edges = out[top[0]];
    if (top[1] < edges.length) {
      const next = edges[top[1]++].to;
      if (order[next] === -1) {
        order[next] = -2;
        stack.push([next, 0]);
      }
    } else {
      order[top[0]] = postOrder.length;
      postOrder.push(top[0]);
      stack.pop();
    }
  }
  const dominator = new Int32Array(count).fill(-1);
  dominator[root] = root;
  const intersect = (a, b) => {
    while (a !== b) {
      while (order[a] < order[b]) a = dominator[a];
      while (order[b] < order[a]) b = dominator[b];
    }
    return a;
  };
  for (let changed = true; changed; ) {
    changed = false;
    for (let at = postOrder.length - 2; at >= 0; at -= 1) {
      const node = postOrder[at];
      let chosen = -1;
      for (const edge of into[node]) {
        if (order[edge.from] < 0 || dominator[edge.from] === -1) continue;
        chosen = chosen === -1 ? edge.from : intersect(edge.from, chosen);
      }
      if (chosen !== -1 && dominator[node] !== chosen) {
        dominator[node] = chosen;
        changed = true;
      }
    }
  }
  const retained = Float64Array.from(sizes);
  for (const node of postOrder) if (node !== root && dominator[node] >= 0) retained[dominator[node]] += retained[node];
  return { ...snapshot, parent, dominator, retained, reachable: postOrder.length };
}

/** Object count and self bytes per class, largest first by `key` ('bytes' or 'count'). */
export function byClass(snapshot, key, only = () => true) {
  const sums = new Map();
  for (let at = 0; at < snapshot.count; at += 1) {
    if (!only(at)) continue;
    const name = snapshot.classNames[snapshot.classes[at]];
    const entry = sums.get(name) ?? { name, count: 0, bytes: 0 };
    entry.count += 1;
    entry.bytes += snapshot.sizes[at];
    sums.set(name, entry);
  }
  return [...sums.values()].sort((a, b) => b[key] - a[key]);
}

/** The edges from the root to `node`, shortest first found. */
export function pathTo(snapshot, node) {
  const steps = [];
  for (let edge = snapshot.parent[node]; edge; edge = snapshot.parent[edge.from]) steps.unshift(edge);
  return steps;
}
