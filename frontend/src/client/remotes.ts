import * as v from 'valibot';
import { invokeCommand, makeOperationId, streamCommand, type StreamHandle } from '../bridge';
import { RemoteInfo, SyncPage } from '../schemas';
import { Nothing, type Arg } from './args';

type PageHandler = (page: SyncPage, seq: number) => void;

export const remotes = (repo: string, opId = makeOperationId('remotes')) => invokeCommand('remotes', { repo, opId }, v.array(RemoteInfo));

export const remoteAdd = (repo: string, name: string, url: string, opId = makeOperationId('remote-add')) =>
  invokeCommand('remote_add', { repo, name, url, opId }, Nothing);

export const remoteRemove = (repo: string, name: string, opId = makeOperationId('remote-remove')) =>
  invokeCommand('remote_remove', { repo, name, opId }, Nothing);

// `batch` is set by bulk operations only; it passes through unchanged.
export function fetch(
  repo: string,
  remote: string | null,
  prune: boolean,
  onPage: PageHandler,
  opId?: string,
  batch = false,
): StreamHandle {
  return streamCommand('fetch', { repo, remote, prune, batch }, SyncPage, onPage, opId);
}

export function pull(repo: string, request: Arg<'pull', 'request'>, onPage: PageHandler, opId?: string, batch = false): StreamHandle {
  return streamCommand('pull', { repo, request, batch }, SyncPage, onPage, opId);
}

export function push(repo: string, request: Arg<'push', 'request'>, onPage: PageHandler, opId?: string, batch = false): StreamHandle {
  return streamCommand('push', { repo, request, batch }, SyncPage, onPage, opId);
}
