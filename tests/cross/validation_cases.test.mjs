// The page's schemas and the back end's own argument checks must judge alike.
// Runs the shared case table (frontend/tests/validation-cases.json, also read
// by the Vitest schema suite) through talvoru-invoke in one --stdin process.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const invoke = process.env.TALVORU_INVOKE_BIN ?? path.join(root, 'build/tools/invoke/talvoru-invoke');
const table = JSON.parse(readFileSync(path.join(root, 'frontend/tests/validation-cases.json'), 'utf8'));

function expand(value) {
  if (Array.isArray(value)) return value.map(expand);
  if (value && typeof value === 'object') {
    if ('$repeat' in value) return Array.from({ length: value.$repeat }, () => expand(value.of));
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, expand(v)]));
  }
  return value;
}

// open_external starts programs when it accepts: only its refusals are run.
const runnable = table.cases.filter((c) => !(c.command === 'open_external' && c.expect === 'accept'));

function backEndVerdicts(cases) {
  const input = cases.map((c) => JSON.stringify({ command: c.command, args: expand(c.sent ?? c.args) })).join('\n') + '\n';
  const out = execFileSync(invoke, ['--stdin'], { input, encoding: 'utf8', maxBuffer: 256 << 20, stdio: ['pipe', 'pipe', 'pipe'] });
  const verdicts = [];
  let lines = [];
  for (const line of out.split('\n')) {
    if (!line) continue;
    const value = JSON.parse(line);
    if (value && typeof value === 'object' && 'end' in value) {
      verdicts.push(judge(value.exit, lines));
      lines = [];
    } else lines.push(value);
  }
  return verdicts;
}

// exit 2: the argument reader refused; a CommandError "ipc.invalid_argument":
// a rule refused.
function judge(exit, lines) {
  if (exit === 2) return 'reject';
  const error = lines.map((l) => (l && l.kind === 'error' ? l.error : l)).find((l) => l && typeof l.code === 'string');
  if (error?.code === 'ipc.invalid_argument') return 'reject';
  return 'accept';
}

test('the back end judges the shared argument cases as the page does', () => {
  const verdicts = backEndVerdicts(runnable);
  assert.equal(verdicts.length, runnable.length);
  let compared = 0;
  const disagreements = [];
  runnable.forEach((c, i) => {
    compared += 1;
    const want = c.backEnd ?? (c.expect === 'accept' ? 'accept' : 'reject');
    if (verdicts[i] !== want) disagreements.push(`${c.name} (${c.command}): back end ${verdicts[i]}, expected ${want}`);
  });
  assert.ok(compared > 0, 'no command was compared');
  assert.deepEqual(disagreements, []);
});
