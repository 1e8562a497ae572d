import type * as v from 'valibot';
import type { CommandArgs, CommandName } from '../schemas/commands';
import { checkArguments, parseOrThrow } from './check';
import { toAppError } from './errors';
import * as shell from './shell';

/**
 * Checks the arguments, invokes the command and checks its answer. Rejects
 * with an AppError whatever goes wrong; nothing is sent when the arguments fail.
 */
export async function invokeCommand<N extends CommandName, S extends v.GenericSchema<unknown, unknown>>(
  name: N,
  args: CommandArgs<N>,
  resultSchema: S,
): Promise<v.InferOutput<S>> {
  const checked = checkArguments(name, args);
  return checkedAnswer(name, shell.invoke(name, checked), resultSchema);
}

/**
 * Checks the answer of command `name`, which may have been asked for before
 * the checks were loaded (the entry's early reads). Rejects with an AppError.
 */
export async function checkedAnswer<S extends v.GenericSchema<unknown, unknown>>(
  name: CommandName,
  pending: Promise<unknown>,
  resultSchema: S,
): Promise<v.InferOutput<S>> {
  let answer: unknown;
  try {
    answer = await pending;
  } catch (reason) {
    throw toAppError(reason);
  }
  return parseOrThrow(resultSchema, answer, 'internal', () => `Unexpected result from ${name}`);
}
