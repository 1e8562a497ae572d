// One list of the commands (app/commands/commands.json), which the back end's
// catalogue is checked against as well: the page's schemas, its streaming set
// and the shared case table must name exactly the listed commands.
import { describe, expect, it } from 'vitest';
import list from '../../../app/commands/commands.json';
import { argumentSchemas, streamingCommands } from '../../src/schemas';
import table from '../validation-cases.json';

interface Listed {
  name: string;
  mode: 'inline' | 'spawned';
  opId: boolean;
  onPage: boolean;
}

const commands = list.commands as Listed[];
const names = commands.map((c) => c.name).sort();
const sorted = (items: Iterable<string>) => [...items].sort();

describe('the command list', () => {
  it('names each command once', () => {
    expect(names.length).toBeGreaterThan(0);
    expect(new Set(names).size).toBe(names.length);
  });

  it('is the set of the page argument schemas', () => {
    expect(sorted(Object.keys(argumentSchemas))).toEqual(names);
  });

  it('streams exactly the commands the page reads as streams', () => {
    expect(sorted(streamingCommands)).toEqual(sorted(commands.filter((c) => c.onPage).map((c) => c.name)));
  });

  it('gives every command that names its operation an opId in its schema', () => {
    const schemas = argumentSchemas as Record<string, { entries: Record<string, unknown> }>;
    // cancel_operation's opId names the operation it stops, not one of its own.
    const withOpId = Object.keys(argumentSchemas).filter((name) => 'opId' in schemas[name]!.entries && name !== 'cancel_operation');
    expect(sorted(withOpId)).toEqual(sorted(commands.filter((c) => c.opId).map((c) => c.name)));
  });

  it('has a well-formed case of each command in the shared case table, and no case of another', () => {
    const cases = table.cases as { name: string; command: string }[];
    expect(sorted(new Set(cases.filter((c) => c.name === `a well-formed ${c.command}`).map((c) => c.command)))).toEqual(names);
    expect(cases.filter((c) => !names.includes(c.command)).map((c) => c.name)).toEqual([]);
  });
});
