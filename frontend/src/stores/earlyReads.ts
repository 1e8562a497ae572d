// The two lists the home screen draws, which the entry asked for with the
// settings file, so their round trips overlap the page's module and the
// settings; the frame's start takes the answers once.
import { checkedProjects, checkedRepositories } from '../client';

/** The two lists as the entry asked for them (unchecked answers). */
export interface EarlyLists {
  projects: Promise<unknown>;
  repositories: Promise<unknown>;
}

type EarlyReads = { projects: ReturnType<typeof checkedProjects>; repositories: ReturnType<typeof checkedRepositories> };
let early: EarlyReads | null = null;

/** Checks the entry's answers as they come. */
export function startEarlyReads(lists: EarlyLists): void {
  early = { projects: checkedProjects(lists.projects), repositories: checkedRepositories(lists.repositories) };
  // Failures are handled where the answers are awaited.
  early.projects.catch(() => undefined);
  early.repositories.catch(() => undefined);
}

/** The checked answers, once: later loads ask again. */
export function takeEarlyReads(): EarlyReads | null {
  const reads = early;
  early = null;
  return reads;
}
