// The revision picker: what it is asked for, and where a choice goes. Comparisons
// are handled here; screens that own the other purposes (a diff-from review,
// branch actions) hand in their handler while they exist.
import { defineStore } from 'pinia';
import { shallowRef } from 'vue';
import { shortHash } from '../helpers';
import type { Worktree } from '../schemas';
import { useRepoStore } from './repo';
import type { ComparisonEndpoint } from './settings';
import { useShellStore } from './shell';
import { useTabsStore } from './tabs';

export type BranchAction = 'checkout' | 'merge' | 'rebase' | 'create';
export type PickerMode =
  | { kind: 'diff-from' }
  | { kind: 'branch-action'; action: BranchAction }
  | { kind: 'compare'; side: 'a' | 'b'; other: ComparisonEndpoint; inTab: boolean };

export type PickerChoice =
  | { kind: 'revision'; rev: string; label?: string }
  | { kind: 'worktree'; path: string; branch: string | null }
  | { kind: 'range'; from: string; to: string; threeDot: boolean };

/** A commit the graph has loaded, as the picker offers it among its recent commits. */
export interface LoadedCommit {
  hash: string;
  subject: string;
  author: { time: number };
}

export type PickerHandler = (choice: PickerChoice, mode: PickerMode) => void | Promise<unknown>;

/** The endpoint a choice names, or null (a range, or a worktree with neither branch nor head). */
export function endpointOf(choice: PickerChoice, worktrees: readonly Worktree[]): ComparisonEndpoint | null {
  if (choice.kind === 'revision') return { kind: 'revision', rev: choice.rev, label: choice.label || shortHash(choice.rev) };
  if (choice.kind === 'range') return null;
  const rev = choice.branch ?? worktrees.find((worktree) => worktree.path === choice.path)?.head ?? null;
  if (rev === null) return null;
  const label = choice.path.split(/[\\/]/).filter(Boolean).at(-1) ?? choice.path;
  return { kind: 'worktree', rev, label };
}

export const usePickerStore = defineStore('picker', () => {
  const mode = shallowRef<PickerMode | null>(null);
  const handlers = new Map<PickerMode['kind'], PickerHandler>();

  function open(next: PickerMode): void {
    useShellStore().closePalette();
    mode.value = next;
  }

  function close(): void {
    mode.value = null;
  }

  /** Installs the handler of a purpose other than comparing; answers its removal. */
  function handle(kind: Exclude<PickerMode['kind'], 'compare'>, handler: PickerHandler): () => void {
    handlers.set(kind, handler);
    return () => {
      if (handlers.get(kind) === handler) handlers.delete(kind);
    };
  }

  async function choose(choice: PickerChoice): Promise<void> {
    const current = mode.value;
    mode.value = null;
    if (current === null) return;
    if (current.kind !== 'compare') {
      await handlers.get(current.kind)?.(choice, current);
      return;
    }
    const endpoint = endpointOf(choice, useRepoStore().worktrees);
    if (endpoint === null) return;
    const tabs = useTabsStore();
    const pair = current.side === 'a' ? { a: endpoint, b: current.other } : { a: current.other, b: endpoint };
    if (current.inTab) tabs.setPair(pair.a, pair.b);
    else tabs.openComparison(pair.a, pair.b);
  }

  return { mode, open, close, handle, choose };
});
