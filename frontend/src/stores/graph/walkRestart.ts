// Walking again from the top: a restart with a new scope or filter, and a walk
// again of the same ones when the refs moved (reloadWalk and the tips check),
// which raises the walk version. Both keep the selected commit selected.
import { ref } from 'vue';
import type { WalkFilter, WalkScope } from '../../model/graphFilters';
import type { RefsReadOptions } from '../repo';
import type { RestartHold } from './restartHold';
import type { WalkContext } from './walkContext';
import type { WalkRequests } from './walkRequests';
import type { WalkSelection } from './walkSelection';

export interface WalkRestartParts {
  requests: Pick<WalkRequests, 'walk' | 'walkScope' | 'walkFilter' | 'cancelWalk' | 'startWalk'>;
  hold: Pick<RestartHold, 'holdForRestart' | 'holdForReload'>;
  selection: Pick<WalkSelection, 'selectedCommit' | 'aim'>;
}

export function createWalkRestart(
  context: Pick<WalkContext, 'readyRoot' | 'refreshRefs'>,
  { requests, hold, selection }: WalkRestartParts,
) {
  const walkVersion = ref(0);

  /** `target`: the commit to select (null: the first row); left out, the selected commit stays selected. */
  function restartWalk(scope: WalkScope, filter: WalkFilter | undefined, target?: string | null): void {
    requests.walkScope.value = scope;
    requests.walkFilter.value = filter;
    if (context.readyRoot() === null) return;
    requests.cancelWalk();
    selection.aim(target !== undefined ? target : (selection.selectedCommit.value?.hash ?? null));
    requests.walk.value = null;
    hold.holdForRestart();
    requests.startWalk(0);
  }

  function walkAgain(target?: string | null): void {
    walkVersion.value += 1;
    requests.cancelWalk();
    selection.aim(target ?? selection.selectedCommit.value?.hash ?? null);
    hold.holdForReload();
    requests.walk.value = null;
    requests.startWalk(0);
  }

  function reloadWalk(target?: string | null, options?: RefsReadOptions): void {
    if (context.readyRoot() === null) return;
    void context.refreshRefs(options);
    walkAgain(target);
  }

  return { walkVersion, restartWalk, walkAgain, reloadWalk };
}
