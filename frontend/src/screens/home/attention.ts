// What a project row points out about its repositories: changes, behind,
// operations in progress and missing ones; all but changes are warnings.
import type { MemberRow } from '../../stores/projects';

export interface AttentionText {
  text: string;
  warning: boolean;
}

type Translate = (key: string, params: Record<string, unknown>, count: number) => string;

export function attentionTexts(rows: readonly MemberRow[], t: Translate): AttentionText[] {
  let changed = 0;
  let behind = 0;
  let missing = 0;
  const operations = new Map<string, number>();
  for (const row of rows) {
    if (row.missing) {
      missing += 1;
      continue;
    }
    const summary = row.entry?.summary;
    if (!summary) continue;
    if (summary.dirty === true) changed += 1;
    if ((summary.behind ?? 0) > 0) behind += 1;
    if (summary.operation !== null && summary.operation !== 'none')
      operations.set(summary.operation, (operations.get(summary.operation) ?? 0) + 1);
  }
  const text = (key: string, n: number) => t(key, { n }, n);
  return [
    ...(changed > 0 ? [{ text: text('home.projects.changes', changed), warning: false }] : []),
    ...(behind > 0 ? [{ text: text('home.projects.behind', behind), warning: true }] : []),
    ...[...operations].map(([operation, n]) => ({ text: text(`home.projects.operation.${operation}`, n), warning: true })),
    ...(missing > 0 ? [{ text: text('home.projects.missing', missing), warning: true }] : []),
  ];
}
