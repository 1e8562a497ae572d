// The user's home folder, which the frame shortens paths with: asked once.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { resolveHomeFolder } from '../client';

export const useHomeFolderStore = defineStore('homeFolder', () => {
  /** Null until the shell answers, and when it gives none. */
  const folder = ref<string | null>(null);
  let asked = false;

  function ask(): void {
    if (asked) return;
    asked = true;
    resolveHomeFolder().then(
      (answer) => (folder.value = answer === '' ? null : answer),
      () => (folder.value = null),
    );
  }

  return { folder, ask };
});
