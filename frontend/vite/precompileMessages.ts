import { baseCompile } from '@intlify/message-compiler';
import type { Plugin } from 'vite';

// A section of a language's catalogue: `export const <section> = { key: 'message', ... }`.
const catalogueSection = /\/src\/i18n\/locales\/[a-z]+\/[A-Za-z]+\.ts$/;

interface Node {
  type: string;
  start: number;
  end: number;
  [field: string]: unknown;
}

const isNode = (value: unknown): value is Node => typeof value === 'object' && value !== null && typeof (value as Node).type === 'string';

/** Every string literal that is a property's value. */
function messageLiterals(node: Node, found: Node[] = []): Node[] {
  if (node.type === 'Property' && isNode(node.value) && node.value.type === 'Literal' && typeof node.value.value === 'string') {
    found.push(node.value);
    return found;
  }
  for (const [field, child] of Object.entries(node)) {
    if (field === 'key') continue;
    for (const item of Array.isArray(child) ? child : [child]) if (isNode(item)) messageLiterals(item, found);
  }
  return found;
}

/**
 * The message's compiled form for vue-i18n's runtime without its compiler: a
 * message of plain text stays a string (returned as it is), any other becomes
 * its syntax tree, which the runtime formats.
 */
export function compileMessage(source: string): { text: string } | { tree: object } | { error: string } {
  let error: string | undefined;
  const { ast } = baseCompile(source, {
    jit: true,
    location: false,
    minify: true,
    onError: (failure) => {
      error ??= failure.message;
    },
  });
  if (error !== undefined) return { error };
  const body = (ast as unknown as { b: { s?: string } }).b;
  return typeof body.s === 'string' ? { text: body.s } : { tree: ast };
}

/**
 * Compiles the catalogues' messages at build time, so the page's module needs
 * no message compiler (`__INTLIFY_DROP_MESSAGE_COMPILER__`) and no message is
 * parsed while the first frame renders. The sources stay typed TypeScript;
 * tests and the dev server read them as they are.
 */
export function precompileMessages(): Plugin {
  return {
    name: 'talvoru:precompile-messages',
    apply: 'build',
    transform(code, id) {
      if (!catalogueSection.test(id)) return null;
      let out = '';
      let copied = 0;
      const literals = messageLiterals(this.parse(code) as unknown as Node).sort((a, b) => a.start - b.start);
      for (const literal of literals) {
        const compiled = compileMessage(literal.value as string);
        if ('error' in compiled) this.error(`${id}: ${JSON.stringify(literal.value)}: ${compiled.error}`);
        out += code.slice(copied, literal.start) + JSON.stringify('text' in compiled ? compiled.text : compiled.tree);
        copied = literal.end;
      }
      return { code: out + code.slice(copied), map: null };
    },
  };
}
