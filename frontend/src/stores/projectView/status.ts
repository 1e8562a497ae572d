// What the overview's status column says about a row: its bulk run state
// first, then a missing folder, a failed read, an operation in progress.
import type { BulkKind } from '../../client';
import type { RunState } from './bulk';
import type { OverviewRow } from './overview';

export type StatusTone = 'fg' | 'muted' | 'warn' | 'danger';
export type StatusIcon = 'check' | 'minus' | 'alert' | 'none';

export interface MemberStatusInfo {
  tone: StatusTone;
  icon: StatusIcon;
  text: string;
  /** A percentage, or null for an indeterminate bar; absent: no bar. */
  progress?: number | null;
  output?: string;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function runStatus(run: RunState, kind: BulkKind, t: Translate): MemberStatusInfo | null {
  switch (run.state) {
    case 'queued':
      return { tone: 'muted', icon: 'none', text: t('project.run.queued') };
    case 'running':
      return { tone: 'fg', icon: 'none', text: t(`project.run.running.${kind}`), progress: run.progress };
    case 'done':
      if (run.outcome === 'fetched-with') return null;
      return {
        tone: run.outcome === 'up-to-date' ? 'muted' : 'fg',
        icon: 'check',
        text: t(`project.run.done.${run.outcome}`, { name: run.with ?? '' }),
      };
    case 'skipped': {
      const operation = run.operation ? t(`project.operationWord.${run.operation}`) : '';
      const reason = t(`project.skip.${run.reason}`, { operation, remote: run.remote ?? '' });
      return { tone: 'muted', icon: 'minus', text: t('project.run.skipped', { reason }) };
    }
    case 'failed':
      return {
        tone: 'danger',
        icon: 'alert',
        text: run.reason === 'other' ? run.message : t(`project.failure.${run.reason}`),
        output: run.output,
      };
    case 'stopped':
      return { tone: 'muted', icon: 'minus', text: t('project.run.stopped') };
  }
}

export function memberStatus(row: OverviewRow, run: RunState | undefined, kind: BulkKind | null, t: Translate): MemberStatusInfo | null {
  if (run && kind) return runStatus(run, kind, t);
  if (row.missing) return { tone: 'warn', icon: 'alert', text: t('project.missing') };
  if (row.error) return { tone: 'danger', icon: 'alert', text: t('project.readFailed'), output: row.error.detail ?? row.error.message };
  if (row.operation !== null && row.operation !== 'none')
    return { tone: 'warn', icon: 'none', text: t(`project.operation.${row.operation}`) };
  return null;
}
