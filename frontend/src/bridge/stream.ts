import type * as v from 'valibot';
import type { StreamArgs, StreamingCommandName } from '../schemas/commands';
import { Flag, StreamMessage } from '../schemas/results';
import { checkArguments, parseOrThrow } from './check';
import { AppError, toAppError } from './errors';
import { invokeCommand } from './invoke';
import { makeOperationId } from './operationId';
import * as shell from './shell';

export interface StreamHandle {
  /** Fulfilled by "done"; rejected with an AppError on every other end. */
  done: Promise<void>;
  opId: string;
  cancel: () => Promise<void>;
}

function withOperationId(args: unknown, opId: string): unknown {
  // Anything but a plain record is left as it is, so the check reports it.
  if (typeof args !== 'object' || args === null || Array.isArray(args)) return args;
  return { ...args, opId };
}

/**
 * Starts a streaming command. Instalments reach `onPage` in channel order until one
 * terminal message, a fault or `cancel()` settles the handle; after that
 * nothing more is delivered.
 */
export function streamCommand<N extends StreamingCommandName, S extends v.GenericSchema<unknown, unknown>>(
  name: N,
  args: StreamArgs<N>,
  pageSchema: S,
  onPage: (data: v.InferOutput<S>, seq: number) => void,
  opId: string = makeOperationId(name),
): StreamHandle {
  let settled = false;
  let resolveDone!: () => void;
  let rejectDone!: (error: AppError) => void;
  const done = new Promise<void>((resolve, reject) => {
    resolveDone = resolve;
    rejectDone = reject;
  });
  const settle = (error?: AppError) => {
    if (settled) return;
    settled = true;
    if (error) rejectDone(error);
    else resolveDone();
  };

  const receive = (raw: unknown) => {
    if (settled) return;
    // A shape fault, or a consumer that throws, ends the stream for the caller.
    try {
      const message = parseOrThrow(StreamMessage, raw, 'internal', () => `Unexpected stream message from ${name}`);
      if (message.kind === 'page') {
        const data = parseOrThrow(pageSchema, message.data, 'internal', () => `Unexpected page from ${name}`);
        onPage(data, message.seq);
      } else if (message.kind === 'done') {
        settle();
      } else {
        settle(new AppError(message.error.code, message.error.message, message.error.detail));
      }
    } catch (error) {
      settle(toAppError(error));
    }
  };

  let checked: Record<string, unknown>;
  try {
    checked = checkArguments(name, withOperationId(args, opId));
  } catch (error) {
    settle(toAppError(error));
    return { done, opId, cancel: () => Promise.resolve() };
  }

  try {
    const channel = shell.createChannel(receive);
    shell.invoke(name, { ...checked, onPage: channel }).catch((reason: unknown) => settle(toAppError(reason)));
  } catch (error) {
    settle(toAppError(error));
  }

  const cancel = async () => {
    if (settled) return;
    // Settle first: the caller sees the cancellation at once, whatever the back end does.
    settle(new AppError('op.cancelled', 'The operation was cancelled'));
    await invokeCommand('cancel_operation', { opId }, Flag).catch(() => undefined);
  };

  return { done, opId, cancel };
}
