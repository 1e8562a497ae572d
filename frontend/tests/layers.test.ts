// The page's layers, read from its imports: model/ below the stores, the
// stores below composables and screens, and no import loop at run time (a
// loop between stores makes one of them see the other half-built).
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|vue)$/.test(entry.name) ? [path] : [];
  });
}

function resolveImport(from: string, spec: string): string | null {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec);
  const found = [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')].find((path) => existsSync(path) && statSync(path).isFile());
  return found ?? null;
}

/** Each file's imports that remain at run time (type-only imports vanish). */
const runtimeImports = new Map(
  sources(src).map((file) => {
    const text = readFileSync(file, 'utf8');
    const specs = [...text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^'";]*?from\s+'([^']+)'/gms)]
      .filter((match) => !match[1])
      .map((match) => match[2]!);
    const targets = specs.map((spec) => resolveImport(file, spec)).filter((path): path is string => path !== null);
    return [relative(src, file), targets.map((path) => relative(src, path))] as const;
  }),
);

/** Every import loop: the strongly connected components of more than one file. */
function importLoops(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  let counter = 0;
  const order = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const loops: string[][] = [];
  const visit = (file: string) => {
    order.set(file, counter);
    low.set(file, counter);
    counter += 1;
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (!order.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (stack.includes(next)) low.set(file, Math.min(low.get(file)!, order.get(next)!));
    }
    if (low.get(file) !== order.get(file)) return;
    const loop = stack.splice(stack.indexOf(file));
    if (loop.length > 1) loops.push(loop.sort());
  };
  for (const file of graph.keys()) if (!order.has(file)) visit(file);
  return loops;
}

describe('layers', () => {
  it('has no import loop', () => {
    expect(importLoops(runtimeImports)).toEqual([]);
  });

  it.each([
    ['model', ['stores', 'composables', 'screens', 'components', 'client', 'bridge']],
    ['stores', ['composables', 'screens', 'components']],
  ])('%s/ imports nothing from the layers above it', (layer, above) => {
    const upward = [...runtimeImports].flatMap(([file, targets]) =>
      file.startsWith(`${layer}/`)
        ? targets.filter((target) => above.some((name) => target.startsWith(`${name}/`))).map((target) => `${file} -> ${target}`)
        : [],
    );
    expect(upward).toEqual([]);
  });
});
