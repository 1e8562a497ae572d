// Which project dialog is open: at most one at a time.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useProjectDialogsStore = defineStore('projectDialogs', () => {
  const creating = ref(false);
  const editing = ref<number | null>(null);
  const deleting = ref<number | null>(null);
  const removing = ref<string | null>(null);

  function close(): void {
    creating.value = false;
    editing.value = null;
    deleting.value = null;
    removing.value = null;
  }

  return {
    creating,
    editing,
    deleting,
    removing,
    close,
    create: () => (close(), (creating.value = true)),
    edit: (id: number) => (close(), (editing.value = id)),
    askDelete: (id: number) => (close(), (deleting.value = id)),
    askRemove: (path: string) => (close(), (removing.value = path)),
  };
});
