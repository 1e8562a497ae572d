// The client files follow the back end's command groups, and the command list
// says truly which commands the page sends: a newcomer goes from a command's
// name to client/<group>.ts and app/commands/<group>.cpp without a search.
import { readdirSync, readFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import list from '../../../app/commands/commands.json';

interface Listed {
  name: string;
  group: string;
  callers: string[];
}

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const clientDir = join(frontend, 'src/client');
const commands = list.commands as Listed[];
const groupOf = new Map(commands.map((c) => [c.name, c.group]));
/** Files of the client that send no command of their own. */
const sharedFiles = ['args', 'bulkPlan', 'defaults', 'gitFailure', 'index', 'window'];

/** The commands each client file sends, by the bridge call that names them. */
const sent = new Map(
  readdirSync(clientDir)
    .filter((name) => name.endsWith('.ts'))
    .map((name) => {
      const text = readFileSync(join(clientDir, name), 'utf8');
      const names = [...text.matchAll(/\b(?:invokeCommand|streamCommand|checkedAnswer)\(\s*'([a-z_0-9]+)'/g)].map((m) => m[1]!);
      return [basename(name, '.ts'), names] as const;
    }),
);

describe('the client files', () => {
  it('each send only the commands of the group they are named after', () => {
    const misplaced = [...sent].flatMap(([file, names]) =>
      names.filter((name) => groupOf.get(name) !== file).map((name) => `${name} (${groupOf.get(name) ?? 'not listed'}) in ${file}.ts`),
    );
    expect(misplaced).toEqual([]);
  });

  it('are the command files and the shared helpers, nothing else', () => {
    const withoutCommands = [...sent].filter(([, names]) => names.length === 0).map(([file]) => file);
    expect(withoutCommands.sort()).toEqual(sharedFiles);
  });
});

describe("the command list's callers", () => {
  it('name the page for exactly the commands a client function sends', () => {
    const byPage = new Set([...sent.values()].flat());
    const listedForPage = commands.filter((c) => c.callers.includes('page')).map((c) => c.name);
    expect(listedForPage.sort()).toEqual([...byPage].sort());
  });

  it('give every command at least one caller, from the known ones', () => {
    const wrong = commands.filter((c) => c.callers.length === 0 || c.callers.some((who) => !['page', 'tests', 'bench'].includes(who)));
    expect(wrong.map((c) => c.name)).toEqual([]);
  });
});
