// The shared table of argument cases: the back end's suite reads the same file.
import { describe, expect, it } from 'vitest';
import { AppError, checkArguments } from '../../src/bridge';
import table from '../validation-cases.json';

type Expect = 'accept' | { path: string; issue?: string; issuePrefix?: string };
interface Case {
  name: string;
  command: string;
  args: unknown;
  expect: Expect;
  sent?: unknown;
  backEnd?: 'accept' | 'reject';
}

/** Expands {"$repeat": N, "of": X} into N copies of X. */
function expand(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(expand);
  if (typeof value !== 'object' || value === null) return value;
  const record = value as Record<string, unknown>;
  if (typeof record.$repeat === 'number') return Array.from({ length: record.$repeat }, () => expand(record.of));
  return Object.fromEntries(Object.entries(record).map(([key, item]) => [key, expand(item)]));
}

const cases = (table.cases as Case[]).map((c) => ({ ...c, args: expand(c.args) }));

function judge(command: string, args: unknown): { sent: unknown } | { error: AppError } {
  try {
    return { sent: checkArguments(command, args) };
  } catch (error) {
    return { error: error as AppError };
  }
}

describe('shared validation cases', () => {
  // commandList.test.ts checks that each listed command has a well-formed case.
  it('hold unique names, accepted and refused calls', () => {
    expect(new Set(cases.map((c) => c.name)).size).toBe(cases.length);
    expect(cases.some((c) => c.expect === 'accept')).toBe(true);
    expect(cases.some((c) => c.expect !== 'accept')).toBe(true);
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const verdict = judge(c.command, c.args);
    if (c.expect === 'accept') {
      expect(verdict).toHaveProperty('sent');
      if (c.sent !== undefined) expect((verdict as { sent: unknown }).sent).toEqual(c.sent);
      return;
    }
    expect(verdict).toHaveProperty('error');
    const { error } = verdict as { error: AppError };
    expect(error).toBeInstanceOf(AppError);
    expect(error.code).toBe('ipc.invalid_argument');
    expect(error.message).toBe(`Invalid argument ${c.expect.path} for ${c.command}`);
    const [path, ...rest] = (error.detail ?? '').split(': ');
    expect(path).toBe(c.expect.path);
    if (c.expect.issue !== undefined) expect(rest.join(': ')).toBe(c.expect.issue);
    if (c.expect.issuePrefix !== undefined) expect(rest.join(': ').startsWith(c.expect.issuePrefix)).toBe(true);
  });
});
