import { invokeCommand, makeOperationId } from '../bridge';
import { OperationKind, OperationOutcome } from '../schemas';
import type { Arg } from './args';

export const merge = (repo: string, rev: string, mode: Arg<'merge', 'mode'>, opId = makeOperationId('merge')) =>
  invokeCommand('merge', { repo, rev, mode, opId }, OperationOutcome);

export const rebase = (repo: string, onto: string, opId = makeOperationId('rebase')) =>
  invokeCommand('rebase', { repo, onto, opId }, OperationOutcome);

export const cherryPick = (repo: string, revs: string[], opId = makeOperationId('cherry-pick')) =>
  invokeCommand('cherry_pick', { repo, revs, opId }, OperationOutcome);

export const revert = (repo: string, revs: string[], opId = makeOperationId('revert')) =>
  invokeCommand('revert', { repo, revs, opId }, OperationOutcome);

export const operationState = (repo: string, opId = makeOperationId('operation')) =>
  invokeCommand('operation_state', { repo, opId }, OperationKind);

export const sequencer = (repo: string, action: Arg<'sequencer', 'action'>, opId = makeOperationId('sequencer')) =>
  invokeCommand('sequencer', { repo, action, opId }, OperationOutcome);
