// Commands asked for without the argument and answer checks: the entry's
// early reads, sent before the checks are loaded (their answers are checked
// where they are awaited, client's `checked*`), and the test builds' start-up
// marks, which answer nothing.
import * as shell from './shell';

export const invokeUnchecked = (name: string, args: Record<string, unknown> = {}): Promise<unknown> => shell.invoke(name, args);
