// Reading the project list: of overlapping loads only the latest one's answer
// is kept, whichever ends last.
import { ref, shallowRef } from 'vue';
import { projects as listProjects, toAppError, type AppError } from '../../client';
import type { Project } from '../../schemas';
import type { ProjectList } from './list';
import type { ProjectPins } from './pins';

export function createLoading(list: ProjectList, pins: ProjectPins) {
  const loaded = ref(false);
  const loadError = shallowRef<AppError | null>(null);
  let loadGeneration = 0;

  /** `early`: the list already asked for while the settings loaded. */
  async function load(early?: Promise<Project[]>): Promise<void> {
    loadGeneration += 1;
    const mine = loadGeneration;
    const myStamp = pins.loadStarted();
    try {
      const answer = await (early ?? listProjects());
      if (mine !== loadGeneration) return;
      list.projects.value = pins.withPins(answer, myStamp);
      loadError.value = null;
    } catch (reason) {
      if (mine === loadGeneration) loadError.value = toAppError(reason);
    } finally {
      if (mine === loadGeneration) loaded.value = true;
    }
  }

  return { loaded, loadError, load };
}
