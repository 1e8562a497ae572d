import * as v from 'valibot';
import { RepoChanged } from '../schemas/argumentRecords';
import { firstIssue } from './check';
import { toAppError } from './errors';
import * as shell from './shell';

/**
 * Hands each valid repo:changed payload to `handler`; an invalid one goes to
 * `onInvalid` and is skipped. Resolves to the unlisten function.
 */
export function listenRepoChanged(
  handler: (payload: RepoChanged) => void,
  onInvalid: (text: string) => void = (text) => console.error(text),
): Promise<() => Promise<void>> {
  return shell
    .listen('repo:changed', (payload) => {
      const result = v.safeParse(RepoChanged, payload);
      if (result.success) handler(result.output);
      else onInvalid(`Invalid repo:changed payload: ${firstIssue(result.issues).message}`);
    })
    .catch((reason: unknown) => {
      throw toAppError(reason);
    });
}

/** A file drag over the window as the shell reports it (positions in physical pixels). */
export interface DragDropEvent {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths: string[];
}

/** Hands each file drag over the window to `handler`; resolves to the unlisten function. */
export function listenDragDrop(handler: (event: DragDropEvent) => void): Promise<() => Promise<void>> {
  return shell
    .listen('drag-drop', (payload) => {
      const record = (payload ?? {}) as { type?: unknown; paths?: unknown };
      if (record.type !== 'enter' && record.type !== 'over' && record.type !== 'leave' && record.type !== 'drop') return;
      const paths = Array.isArray(record.paths) ? record.paths.filter((p): p is string => typeof p === 'string') : [];
      handler({ type: record.type, paths });
    })
    .catch((reason: unknown) => {
      throw toAppError(reason);
    });
}
