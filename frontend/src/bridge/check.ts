// Turns schema results into values or AppErrors with the texts the rest of
// the front end (and its tests) rely on.
import * as v from 'valibot';
import { argumentSchemas, isCommandName } from '../schemas/commands';
import { AppError } from './errors';

type AnySchema = v.GenericSchema<unknown, unknown>;

export interface FirstIssue {
  path: string;
  message: string;
}

export function firstIssue(issues: readonly v.BaseIssue<unknown>[]): FirstIssue {
  const issue = issues[0];
  const path = issue ? v.getDotPath(issue) : null;
  return { path: path || 'payload', message: issue?.message || 'invalid' };
}

export function issueDetail(issues: readonly v.BaseIssue<unknown>[]): string {
  const { path, message } = firstIssue(issues);
  return `${path}: ${message}`;
}

/** Parses `value`, or throws AppError(code, message, "{path}: {issue}"). */
export function parseOrThrow<S extends AnySchema>(
  schema: S,
  value: unknown,
  code: string,
  message: (path: string) => string,
): v.InferOutput<S> {
  const result = v.safeParse(schema, value);
  if (result.success) return result.output;
  const { path } = firstIssue(result.issues);
  throw new AppError(code, message(path), issueDetail(result.issues));
}

/** The validated copy of a command's arguments: what the back end receives. */
export function checkArguments(name: string, args: unknown): Record<string, unknown> {
  if (!isCommandName(name)) throw new AppError('internal', `Unknown command ${name}`);
  const schema = argumentSchemas[name] as AnySchema;
  return parseOrThrow(schema, args, 'ipc.invalid_argument', (path) => `Invalid argument ${path} for ${name}`) as Record<string, unknown>;
}
