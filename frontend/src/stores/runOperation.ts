// The one way a store runs an operation and reports its failure: the status
// bar shows it while it runs (the operations store), the store's busy flag
// follows it, and a failure reaches the store's own handler, most often a
// toast built with `toastFailure` or `toastFailureAs`: every failure toast
// is made here.
import { errorMessageKey, makeOperationId, toAppError, type AppError } from '../client';
import { useOperationsStore, type StartOptions } from './operations';
import { useToastsStore } from './toasts';

export interface OperationRun<F> {
  /** The operation id's prefix. */
  prefix: string;
  /** The `operations` catalogue key that the status bar shows. */
  label: string;
  options?: StartOptions;
  /** Told before the run shows (true) and after it left the status bar (false): a store's busy flag. */
  running?: (on: boolean, opId: string) => void;
  /** Hears the failure and answers what the run then answers. */
  failed: (error: AppError) => F;
}

/** Runs `work` as one operation: answers its value, or what `failed` made of its failure. */
export async function runOperation<T, F>(run: OperationRun<F>, work: (opId: string) => Promise<T>): Promise<T | F> {
  const operations = useOperationsStore();
  const opId = makeOperationId(run.prefix);
  run.running?.(true, opId);
  operations.start(opId, run.label, undefined, run.options);
  try {
    return await work(opId);
  } catch (reason) {
    return run.failed(toAppError(reason));
  } finally {
    operations.finish(opId);
    run.running?.(false, opId);
  }
}

/** A failure's catalogue message: screens word a failure as its toast does. */
export { errorMessageKey };

/** The text behind a failure toast's output toggle: git's output, else the message. */
export const failureOutput = (error: AppError): string => error.detail ?? error.message;

/** An error toast with the failure's catalogue message and git's output behind its toggle. */
export function toastFailure(reason: unknown, path = ''): void {
  const error = toAppError(reason);
  const { key, params } = errorMessageKey(error, path);
  useToastsStore().push({ kind: 'error', key, params, ...(error.detail ? { output: error.detail } : {}) });
}

/** A failure told in a store's own words: its catalogue key with params, or a text no key names (a remote's answer). */
export type FailureText = { key: string; params?: Record<string, unknown> } | { message: string };

/**
 * An error toast with the store's own text for `failure` and the failure's
 * output behind the toggle (`failureOutput`); no output for a null failure
 * (one whose cause is unknown, or that the text says whole).
 */
export function toastFailureAs(failure: AppError | null, text: FailureText, action?: { actionKey: string; onAction?: () => void }): void {
  useToastsStore().push({ kind: 'error', ...text, ...(failure && { output: failureOutput(failure) }), ...action });
}
