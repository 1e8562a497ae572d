// Answer records: undeclared keys are dropped, declared ones must be present
// (null where nullable) unless marked optional.
import * as v from 'valibot';

export const CommandError = v.object({
  code: v.string(),
  message: v.string(),
  detail: v.optional(v.string()),
});
export type CommandError = v.InferOutput<typeof CommandError>;

// Instalment data is checked afterwards with the command's own instalment schema.
export const StreamMessage = v.variant('kind', [
  v.object({ kind: v.literal('page'), seq: v.pipe(v.number(), v.integer(), v.minValue(0)), data: v.unknown() }),
  v.object({ kind: v.literal('done') }),
  v.object({ kind: v.literal('error'), error: CommandError }),
]);
export type StreamMessage = v.InferOutput<typeof StreamMessage>;

export const PingResult = v.object({
  message: v.string(),
  backend: v.string(),
  version: v.string(),
});
export type PingResult = v.InferOutput<typeof PingResult>;

export const AppInfo = v.object({
  version: v.string(),
  logFile: v.nullable(v.string()),
  logDir: v.nullable(v.string()),
});
export type AppInfo = v.InferOutput<typeof AppInfo>;

export const Flag = v.boolean();
export const NullAnswer = v.null();
export const TextList = v.array(v.string());
