import type { FileDiff } from '../../schemas';

export type { FileDiff };
export type ChangeKindName = FileDiff['status'];
