// The page's layers, read from its imports: the shell's page API behind
// bridge/, the back end's commands called only by the stores through client/,
// model/ plain data and functions below the stores, the stores below
// composables and screens, composables/ only `use*` functions, and no import
// loop at run time (a loop between stores makes one of them see the other
// half-built).
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { canBeText, nameText, nodesOf, sourceTrees, tree } from './support/sourceTrees';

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

const texts = new Map(sources(src).map((file) => [relative(src, file), readFileSync(file, 'utf8')] as const));

/** The specifiers a file imports or re-exports from; with `types`, type-only ones too. */
function specifiers(text: string, types: boolean): string[] {
  return [...text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^'";]*?from\s+'([^']+)'/gms)]
    .filter((match) => types || !match[1])
    .map((match) => match[2]!);
}

/** Each file's imports of the page's own modules, as paths under src/. */
function importGraph(types: boolean): Map<string, string[]> {
  return new Map(
    [...texts].map(([file, text]) => {
      const targets = specifiers(text, types)
        .map((spec) => resolveImport(join(src, file), spec))
        .filter((path): path is string => path !== null);
      return [file, targets.map((path) => relative(src, path))] as const;
    }),
  );
}

/** Each file's imports that remain at run time (type-only imports vanish). */
const runtimeImports = importGraph(false);
const allImports = importGraph(true);

/** `file -> target` for each import of `graph` that `breaks` the rule. */
function offending(graph: ReadonlyMap<string, readonly string[]>, breaks: (file: string, target: string) => boolean): string[] {
  return [...graph].flatMap(([file, targets]) => targets.filter((target) => breaks(file, target)).map((target) => `${file} -> ${target}`));
}

const inside = (file: string, ...layers: string[]) => layers.some((layer) => file.startsWith(`${layer}/`));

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

const isComposableName = (name: string) => /^use[A-Z]/.test(name);

const exported = (node: ts.Node) =>
  ts.canHaveModifiers(node) && (ts.getModifiers(node) ?? []).some((modifier) => modifier.kind === ts.SyntaxKind.ExportKeyword);

/**
 * What a file exports at run time, by name: functions, variables, classes,
 * enums and re-exports (types left out); `export *` from a module gives that
 * module's names, `default` and `* as name` their own.
 */
function exportedNames(file: string, text: string): string[] {
  if (file.endsWith('.vue')) return ['default'];
  return tree(file, text).statements.flatMap((statement): string[] => {
    if (ts.isExportAssignment(statement)) return ['default'];
    if (ts.isExportDeclaration(statement)) {
      if (statement.isTypeOnly) return [];
      const clause = statement.exportClause;
      if (clause && ts.isNamedExports(clause))
        return clause.elements.filter((element) => !element.isTypeOnly).map((element) => element.name.text);
      if (clause) return [`* as ${clause.name.text}`];
      const target = resolveImport(join(src, file), (statement.moduleSpecifier as ts.StringLiteral).text);
      const from = target === null ? null : relative(src, target);
      return from !== null && texts.has(from)
        ? exportedNames(from, texts.get(from)!)
        : [`* from ${(statement.moduleSpecifier as ts.StringLiteral).text}`];
    }
    if (!exported(statement) || ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement)) return [];
    if (ts.isVariableStatement(statement))
      return statement.declarationList.declarations.map((declaration) => nameText(declaration.name) ?? '?');
    if (ts.isFunctionDeclaration(statement) || ts.isClassDeclaration(statement) || ts.isEnumDeclaration(statement)) {
      const isDefault = (ts.getModifiers(statement) ?? []).some((modifier) => modifier.kind === ts.SyntaxKind.DefaultKeyword);
      return [isDefault ? 'default' : (statement.name?.text ?? 'default')];
    }
    return [ts.SyntaxKind[statement.kind]];
  });
}

/** The names a file declares at its top level for a value that is no function: variables given something else, classes, enums. */
function declaredNonFunctions(root: ts.SourceFile): Set<string> {
  const isFunction = (value: ts.Expression | undefined) =>
    value !== undefined && (ts.isArrowFunction(value) || ts.isFunctionExpression(value));
  return new Set(
    root.statements.flatMap((statement) => {
      if (ts.isVariableStatement(statement))
        return statement.declarationList.declarations
          .filter((declaration) => !isFunction(declaration.initializer))
          .map((declaration) => nameText(declaration.name) ?? '?');
      return (ts.isClassDeclaration(statement) || ts.isEnumDeclaration(statement)) && statement.name ? [statement.name.text] : [];
    }),
  );
}

/** What a file of composables/ exports that is no `use*` function, as `file: name`. */
function notComposables(file: string, text: string): string[] {
  const values = file.endsWith('.vue') ? new Set<string>() : declaredNonFunctions(tree(file, text));
  return exportedNames(file, text)
    .filter((name) => !isComposableName(name) || values.has(name))
    .map((name) => `${file}: ${name}`);
}

/** Whether `object` is handed to a `push` call as it is, or spread into what is. */
function pushedDirectly(object: ts.Node): boolean {
  let node = object;
  while (ts.isObjectLiteralExpression(node.parent) || ts.isSpreadAssignment(node.parent) || ts.isParenthesizedExpression(node.parent))
    node = node.parent;
  const call = node.parent;
  if (!ts.isCallExpression(call) || !call.arguments.includes(node as ts.Expression)) return false;
  const callee = call.expression;
  return (ts.isPropertyAccessExpression(callee) ? callee.name.text : ts.isIdentifier(callee) ? callee.text : '') === 'push';
}

/** Whether the object's `kind` can be "error", in whatever place, written out or shorthand. */
function kindCanBeError(object: ts.ObjectLiteralExpression, root: ts.SourceFile): boolean {
  return object.properties.some((property) => {
    if (ts.isPropertyAssignment(property)) return nameText(property.name) === 'kind' && canBeText(property.initializer, 'error', root);
    return ts.isShorthandPropertyAssignment(property) && property.name.text === 'kind' && canBeText(property.name, 'error', root);
  });
}

/**
 * The failure toasts a file builds: every object whose `kind` can be "error"
 * in a file that reaches the toasts store (or names it), and every such object
 * handed to a `push` anywhere.
 */
function failureToasts(file: string, text: string): string[] {
  // Only a source that quotes the word can hold such a toast: the others' trees are not built.
  if (!/['"`]error['"`]/.test(text)) return [];
  const reachesToasts =
    allImports.get(file)!.includes('stores/toasts.ts') || /\buseToastsStore\b|\bToast(?:Input|Kind|sStore)\b/.test(text);
  return sourceTrees(file, text).flatMap((root) =>
    nodesOf(root, ts.isObjectLiteralExpression)
      .filter((object) => (reachesToasts || pushedDirectly(object)) && kindCanBeError(object, root))
      .map((object) => `${file}: ${object.getText(root).replace(/\s+/g, ' ')}`),
  );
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

  it('has only the stores call the back end: client/ is imported at run time by stores/ alone', () => {
    expect(offending(runtimeImports, (file, target) => inside(target, 'client') && !inside(file, 'stores', 'client', 'bridge'))).toEqual(
      [],
    );
  });

  it('has only bridge/ reach the shell page API', () => {
    expect(offending(allImports, (file, target) => target === 'bridge/shell.ts' && !inside(file, 'bridge'))).toEqual([]);
  });

  it('keeps model/ plain: nothing from vue at run time', () => {
    const reactive = [...texts].filter(([file, text]) => inside(file, 'model') && specifiers(text, false).includes('vue'));
    expect(reactive.map(([file]) => file)).toEqual([]);
  });

  it('holds only composables in composables/: each file exports use* functions, at least one, and besides them only types', () => {
    const files = [...texts].filter(([file]) => inside(file, 'composables'));
    expect(files.flatMap(([file, text]) => notComposables(file, text))).toEqual([]);
    const withoutComposable = files.filter(([file, text]) => !exportedNames(file, text).some((name) => isComposableName(name)));
    expect(withoutComposable.map(([file]) => file)).toEqual([]);
  });

  it('builds every failure toast in stores/runOperation.ts', () => {
    // The clipboard's refusal is no failure of a call.
    const allowed = ['stores/runOperation.ts', 'composables/frame/useClipboard.ts'];
    const handMade = [...texts].filter(([file]) => !allowed.includes(file)).flatMap(([file, text]) => failureToasts(file, text));
    expect(handMade).toEqual([]);
  });
});
