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
