import { invokeCommand, makeOperationId, streamCommand, type StreamHandle } from '../bridge';
import { CommitCount, SkippedPage, WalkPage } from '../schemas';
import { Flag, type Arg } from './args';
import { defaultMaxPages, defaultWalkOptions } from './defaults';

type PageHandler = (page: WalkPage, seq: number) => void;

export const countCommits = (repo: string, scope: Arg<'count_commits', 'scope'>, opId = makeOperationId('count')) =>
  invokeCommand('count_commits', { repo, scope, opId }, CommitCount);

export function walkCommits(
  repo: string,
  scope: Arg<'walk_commits', 'scope'>,
  onPage: PageHandler,
  options: Arg<'walk_commits', 'options'> = defaultWalkOptions(),
  maxPages: number = defaultMaxPages,
  opId?: string,
): StreamHandle {
  return streamCommand('walk_commits', { repo, scope, options, maxPages }, WalkPage, onPage, opId);
}

export function walkContinue(
  walkId: string,
  nextIndex: number,
  onPage: PageHandler,
  maxPages: number = defaultMaxPages,
  opId?: string,
): StreamHandle {
  return streamCommand('walk_continue', { walkId, nextIndex, maxPages }, WalkPage, onPage, opId);
}

/** Walks on like walkContinue, each instalment sent without its rows (which walkPages reads later). */
export function walkSkip(
  walkId: string,
  nextIndex: number,
  onPage: (page: SkippedPage, seq: number) => void,
  maxPages: number = defaultMaxPages,
  opId?: string,
): StreamHandle {
  return streamCommand('walk_skip', { walkId, nextIndex, maxPages }, SkippedPage, onPage, opId);
}

/** Instalments `index` on of those the walk made, made again as they were first sent (at most `maxPages`). */
export function walkPages(walkId: string, index: number, onPage: PageHandler, maxPages: number, opId?: string): StreamHandle {
  return streamCommand('walk_pages', { walkId, index, maxPages }, WalkPage, onPage, opId);
}

export const closeWalk = (walkId: string) => invokeCommand('close_walk', { walkId }, Flag);
