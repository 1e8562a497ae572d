import * as v from 'valibot';
import { checkedAnswer, invokeCommand } from '../bridge';
import { RepoEntry } from '../schemas';

export const listRepositories = () => invokeCommand('list_repositories', {}, v.array(RepoEntry));

/** The answer of `list_repositories` that the entry asked for before the checks were loaded. */
export const checkedRepositories = (pending: Promise<unknown>) => checkedAnswer('list_repositories', pending, v.array(RepoEntry));
