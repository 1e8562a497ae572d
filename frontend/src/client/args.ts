import * as v from 'valibot';
import type { CommandArgs, CommandName } from '../schemas';

/** The type of argument `K` of command `N`, as a caller may pass it. */
export type Arg<N extends CommandName, K extends keyof CommandArgs<N>> = CommandArgs<N>[K];

export const Nothing = v.null();
export const Flag = v.boolean();
export const Texts = v.array(v.string());
