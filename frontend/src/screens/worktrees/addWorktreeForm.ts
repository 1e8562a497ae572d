// The add-worktree form: a new or an existing branch, where a new one starts,
// whether it tracks the preset's remote branch, and a path that follows the
// branch name until the user types one.
import { computed, ref, watch } from 'vue';
import { isValidBranchName } from '../../helpers';
import type { Option } from '../../components';
import type { Ref as GitRef } from '../../schemas';
import { pathTaken, type AddPreset, type WorktreeAddRequest } from '../../stores/worktrees';

export const newBranchChoice = '?new';

const refPrefix = /^refs\/(heads|remotes|tags)\//;

export interface AddFormInput {
  preset: AddPreset | null;
  refs: () => readonly GitRef[];
  defaultPath: (branch: string) => string;
}

export function addWorktreeForm(input: AddFormInput) {
  const preset = input.preset;
  const locals = () => input.refs().filter((entry) => entry.kind === 'local-branch');
  const current = () => locals().find((entry) => entry.isCurrent);

  const branchChoice = ref(preset?.kind === 'existing' ? preset.branch : newBranchChoice);
  const newName = ref(preset?.kind === 'new' ? preset.name : '');
  const start = ref(preset?.kind === 'new' ? preset.start : (current()?.fullName ?? locals()[0]?.fullName ?? 'HEAD'));
  const path = ref('');
  const pathTyped = ref(false);
  const folderExists = ref(false);
  const submitting = ref(false);

  const isNew = computed(() => branchChoice.value === newBranchChoice);
  const branchOptions = computed<Option[]>(() =>
    locals()
      .filter((entry) => entry.worktree === null)
      .map((entry) => ({ value: entry.name, label: entry.name })),
  );
  const startOptions = computed<Option[]>(() => {
    const options = locals().map((entry) => ({ value: entry.fullName, label: entry.name }));
    if (preset?.kind === 'new' && !options.some((option) => option.value === preset.start)) {
      options.unshift({ value: preset.start, label: preset.start.replace(refPrefix, '') });
    }
    return options;
  });
  const nameInvalid = computed(() => isNew.value && newName.value !== '' && !isValidBranchName(newName.value));
  const branchName = computed(() => (isNew.value ? newName.value.trim() : branchChoice.value));

  /** Set only while a new branch starts at the preset's tracking start. */
  const track = computed<boolean | undefined>(() => {
    if (preset?.kind !== 'new' || !preset.track || !isNew.value || start.value !== preset.start) return undefined;
    return newName.value.trim() === preset.name;
  });
  const upstream = computed(() => (preset?.kind === 'new' ? preset.start.replace(refPrefix, '') : ''));

  watch(
    branchName,
    (name) => {
      if (!pathTyped.value) path.value = name === '' ? '' : input.defaultPath(name);
    },
    { immediate: true },
  );

  let checks = 0;
  watch(
    path,
    async (value) => {
      checks += 1;
      const mine = checks;
      const trimmed = value.trim();
      if (trimmed === '') {
        folderExists.value = false;
        return;
      }
      const exists = await pathTaken(trimmed);
      // A failed check says nothing about the folder.
      if (exists !== null && mine === checks) folderExists.value = exists;
    },
    { immediate: true },
  );

  function typePath(value: string): void {
    pathTyped.value = true;
    path.value = value;
  }

  const canSubmit = computed(
    () => branchName.value !== '' && !nameInvalid.value && path.value.trim() !== '' && !folderExists.value && !submitting.value,
  );

  function request(): WorktreeAddRequest {
    const branch = isNew.value
      ? { kind: 'new' as const, name: newName.value.trim(), start: start.value, ...(track.value !== undefined && { track: track.value }) }
      : { kind: 'existing' as const, name: branchChoice.value };
    return { path: path.value.trim(), branch } as WorktreeAddRequest;
  }

  return {
    branchChoice,
    newName,
    start,
    path,
    folderExists,
    submitting,
    isNew,
    branchOptions,
    startOptions,
    nameInvalid,
    track,
    upstream,
    canSubmit,
    typePath,
    request,
  };
}
