// Pinning a project shows at once. A list read before the pin was stored would
// still have the old value, so the pin stands over the answers of loads that
// began before it was stored; a failed pin goes back.
import { projectSetPinned } from '../../client';
import { armRowMotion } from '../rowMotion';
import type { Project } from '../../schemas';
import { toastFailure } from '../runOperation';
import type { ProjectList } from './list';

interface PinOverride {
  pinned: boolean;
  /** The stamp after which it was stored, null while it is being stored. */
  storedAt: number | null;
}

export function createPins(list: ProjectList, forgetProject: (id: number) => Promise<void>) {
  const overrides = new Map<number, PinOverride>();
  let stamp = 0;

  /** A load begins: answers its stamp for `withPins`. */
  function loadStarted(): number {
    stamp += 1;
    return stamp;
  }

  /** The answer of the load of `loadStamp` with the pins it may not know yet. */
  function withPins(answer: readonly Project[], loadStamp: number): Project[] {
    for (const [id, override] of overrides) {
      if (override.storedAt !== null && override.storedAt < loadStamp) overrides.delete(id);
    }
    return answer.map((project) => {
      const override = overrides.get(project.id);
      return override ? { ...project, pinned: override.pinned } : project;
    });
  }

  async function setPinned(id: number, value: boolean): Promise<void> {
    const project = list.find(id);
    if (!project) return;
    const override: PinOverride = { pinned: value, storedAt: null };
    overrides.set(id, override);
    armRowMotion('projects');
    list.storeProject({ ...project, pinned: value });
    try {
      const exists = await projectSetPinned(id, value);
      if (exists) {
        stamp += 1;
        override.storedAt = stamp;
        return;
      }
      if (overrides.get(id) === override) overrides.delete(id);
      await forgetProject(id);
    } catch (reason) {
      if (overrides.get(id) === override) overrides.delete(id);
      armRowMotion('projects');
      const now = list.find(id);
      if (now) list.storeProject({ ...now, pinned: project.pinned });
      toastFailure(reason);
    }
  }

  return { loadStarted, withPins, setPinned };
}

export type ProjectPins = ReturnType<typeof createPins>;
