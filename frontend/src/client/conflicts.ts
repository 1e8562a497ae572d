import * as v from 'valibot';
import { invokeCommand, makeOperationId } from '../bridge';
import { Conflict, OperationSides } from '../schemas';
import { Nothing, type Arg } from './args';

export const conflicts = (repo: string, opId = makeOperationId('conflicts')) =>
  invokeCommand('conflicts', { repo, opId }, v.array(Conflict));

export const markResolved = (repo: string, paths: string[], opId = makeOperationId('resolved')) =>
  invokeCommand('mark_resolved', { repo, paths, opId }, Nothing);

export const operationSides = (repo: string, opId = makeOperationId('sides')) =>
  invokeCommand('operation_sides', { repo, opId }, v.nullable(OperationSides));

export const takeSide = (repo: string, paths: string[], side: Arg<'take_side', 'side'>, opId = makeOperationId('take-side')) =>
  invokeCommand('take_side', { repo, paths, side, opId }, Nothing);

export const restoreConflicts = (repo: string, paths: string[], opId = makeOperationId('restore-conflicts')) =>
  invokeCommand('restore_conflicts', { repo, paths, opId }, Nothing);
