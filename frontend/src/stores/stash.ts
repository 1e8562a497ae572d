// The stashes of the open repository: read from the refs list, changed one
// command at a time through the stash commands.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import { errorMessageKey, stashApply, stashDrop, stashPop, stashPush } from '../client';
import type { OperationOutcome, Ref } from '../schemas';
import { armRowMotion } from './rowMotion';
import { shortHash } from '../helpers';
import { useGraphStore } from './graph';
import { useRepoStore } from './repo';
import { runOperation, toastFailureAs } from './runOperation';
import { useSequencerStore } from './sequencer';
import { useShellStore } from './shell';
import { useToastsStore } from './toasts';

export interface StashEntry {
  index: number;
  name: string;
  message: string;
  hash: string;
  /** The stash commit's author time when the graph has loaded it, else null. */
  time: number | null;
}

const stashNumber = /stash@\{(\d+)\}/;

/** The stash entries of a refs list, newest first. */
export function stashEntries(refs: readonly Ref[], timeOf: (hash: string) => number | null): StashEntry[] {
  return refs
    .filter((entry) => entry.kind === 'stash')
    .map((entry) => {
      const found = stashNumber.exec(entry.name);
      return {
        index: found ? Number(found[1]) : 0,
        name: entry.name,
        message: entry.message ?? '',
        hash: entry.target,
        time: timeOf(entry.target),
      };
    })
    .sort((a, b) => a.index - b.index);
}

export const useStashStore = defineStore('stash', () => {
  const repo = useRepoStore();
  const graph = useGraphStore();
  const toasts = useToastsStore();
  const shell = useShellStore();
  const sequencer = useSequencerStore();

  const sheetOpen = ref(false);
  const dropPrompt = shallowRef<StashEntry | null>(null);
  const busy = ref<string | null>(null);

  const stashes = computed(() => {
    return stashEntries(repo.refs, (hash) => graph.rowOf(hash)?.row.author.time ?? null);
  });

  /** Runs one stash command; null when another runs or nothing is open. */
  async function run<T>(label: string, work: (root: string, opId: string) => Promise<T>, after?: (result: T) => void): Promise<T | null> {
    const root = repo.root;
    if (root === null || busy.value !== null) return null;
    let arm = label === 'stashing';
    return runOperation(
      {
        prefix: 'stash',
        label,
        running: (on) => {
          busy.value = on ? label : null;
          if (!on && repo.root === root) void repo.refreshRefs(arm ? { arm: 'stash' } : {});
        },
        failed: (error) => {
          toastFailureAs(
            error,
            error.code === 'stash.not_found'
              ? { key: errorMessageKey(error).key }
              : { key: 'stash.failed', params: { message: error.message } },
          );
          return null;
        },
      },
      async (opId) => {
        const result = await work(root, opId);
        if (repo.root === root) {
          after?.(result);
          arm ||= label === 'droppingStash' || label === 'poppingStash';
        }
        return result;
      },
    );
  }

  /** Takes the entry out of the list at once; the next refs read confirms it. */
  function removeAtOnce(entry: StashEntry): void {
    armRowMotion('stash');
    repo.patchRefs({ kind: 'drop-stash', hash: entry.hash });
  }

  async function push(message: string | null, includeUntracked: boolean): Promise<boolean> {
    const made = await run('stashing', (root, opId) => stashPush(root, { message, includeUntracked, paths: [] }, opId));
    if (made === null) return false;
    toasts.push(made ? { kind: 'success', key: 'stash.pushed' } : { kind: 'info', key: 'stash.nothing' });
    return made;
  }

  function landed(outcome: OperationOutcome, doneKey: string, entry: StashEntry, pop: boolean): void {
    if (outcome.kind === 'conflicts') {
      // The stash stays; the banner and the changes screen show the conflicts to resolve.
      void sequencer.absorb(outcome);
      sheetOpen.value = false;
      shell.setLayoutMode('changes');
      return;
    }
    if (pop) removeAtOnce(entry);
    toasts.push({ kind: 'success', key: doneKey });
  }

  async function apply(entry: StashEntry): Promise<boolean> {
    const outcome = await run(
      'applyingStash',
      (root, opId) => stashApply(root, entry.hash, opId),
      (result) => landed(result, 'stash.applied', entry, false),
    );
    return outcome !== null;
  }

  async function pop(entry: StashEntry): Promise<boolean> {
    const outcome = await run(
      'poppingStash',
      (root, opId) => stashPop(root, entry.hash, opId),
      (result) => landed(result, 'stash.popped', entry, true),
    );
    return outcome !== null;
  }

  function askDrop(entry: StashEntry): void {
    dropPrompt.value = entry;
  }
  function dismissDrop(): void {
    dropPrompt.value = null;
  }

  async function drop(entry: StashEntry): Promise<boolean> {
    dropPrompt.value = null;
    let dropped = false;
    await run(
      'droppingStash',
      (root, opId) => stashDrop(root, entry.hash, opId),
      () => {
        dropped = true;
        removeAtOnce(entry);
        // Sticky: the hash is the one way back to the dropped stash.
        toasts.push({
          kind: 'success',
          key: 'stash.dropped',
          params: { hash: shortHash(entry.hash) },
          output: `git stash apply ${entry.hash}`,
          actionKey: 'toast.showCommand',
          sticky: true,
        });
      },
    );
    return dropped;
  }

  function openSheet(): void {
    sheetOpen.value = true;
  }
  function closeSheet(): void {
    sheetOpen.value = false;
    dropPrompt.value = null;
  }

  return { stashes, sheetOpen, dropPrompt, busy, openSheet, closeSheet, push, apply, pop, askDrop, dismissDrop, drop };
});
