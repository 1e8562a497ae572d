// Asks before a discard: the request, its dialog texts, and closing by itself
// when another program changes the files it names.
import { computed, shallowRef, watch } from 'vue';
import { useI18n } from 'vue-i18n';
import { hunkRange } from '../../model/diff/rows';
import { baseName } from '../../helpers';
import type { FileDiff } from '../../schemas';
import type { ChangesModel } from '../../stores/changes';
import { useRepoStore } from '../../stores/repo';

export type DiscardRequest =
  | { kind: 'files'; files: FileDiff[] }
  | { kind: 'hunk'; file: FileDiff; hunkIndex: number; keys: string[] }
  | { kind: 'lines'; file: FileDiff; keys: string[] };

type Translate = (key: string, params?: Record<string, unknown>, plural?: number) => string;

/** One name; "a and b"; "a, b and c"; past three, the first three and how many more. */
export function namesList(names: readonly string[], t: Translate): string {
  if (names.length <= 1) return names[0] ?? '';
  if (names.length <= 3) return `${names.slice(0, -1).join(', ')} ${t('changes.discardDialog.and')} ${names[names.length - 1]}`;
  return t('changes.discardDialog.andMore', { names: names.slice(0, 3).join(', '), n: names.length - 3 });
}

export function discardTexts(request: DiscardRequest, repoName: string | null, t: Translate) {
  const key = (name: string) => `changes.discardDialog.${name}`;
  const titled = (own: string, inRepo: string, count?: number) => {
    const params = { n: count ?? 1, repo: repoName ?? '' };
    return count === undefined ? t(key(repoName ? inRepo : own), params) : t(key(repoName ? inRepo : own), params, count);
  };
  let body: string;
  let title: string;
  let confirm: string;
  if (request.kind === 'files') {
    const untracked = request.files.filter((file) => file.status === 'added');
    const tracked = request.files.length - untracked.length;
    const names = namesList(
      untracked.map((file) => baseName(file.path)),
      t,
    );
    if (tracked === 0) body = t(key('bodyUntracked'), { names }, untracked.length);
    else {
      body = t(key('bodyFiles'), {
        paths: namesList(
          request.files.map((file) => file.path),
          t,
        ),
      });
      body += untracked.length > 0 ? t(key('bodyUntrackedClause'), { names }, untracked.length) : '.';
    }
    const count = request.files.length;
    title = titled('title', 'titleIn', count);
    confirm = t(key('confirm'), { n: count }, count);
  } else if (request.kind === 'hunk') {
    const hunk = request.file.hunks[request.hunkIndex];
    title = titled('hunkTitle', 'hunkTitleIn');
    body = t(key('bodyHunk'), { range: hunk ? hunkRange(hunk) : '', path: request.file.path });
    confirm = t(key('confirmHunk'));
  } else {
    const count = request.keys.length;
    title = titled('linesTitle', 'linesTitleIn', count);
    body = t(key('bodyLines'), { n: count, path: request.file.path }, count);
    confirm = t(key('confirmLines'), { n: count }, count);
  }
  return { title, body: `${body} ${t(key('cannotRecover'))}`, confirm };
}

const pathsOf = (request: DiscardRequest) => (request.kind === 'files' ? request.files.map((file) => file.path) : [request.file.path]);

export function useDiscardDialog() {
  const { t } = useI18n();
  const repo = useRepoStore();
  const pending = shallowRef<{ model: ChangesModel; root: string | null; request: DiscardRequest; repoName: string | null } | null>(null);

  const dialog = computed(() => {
    const now = pending.value;
    return now ? discardTexts(now.request, now.repoName, t as Translate) : null;
  });

  function ask(model: ChangesModel, request: DiscardRequest, repoName: string | null = null): void {
    if (model.blocking || pending.value !== null) return;
    if (request.kind === 'files' ? request.files.length === 0 : request.keys.length === 0) return;
    pending.value = { model, root: model.root, request, repoName };
  }

  function confirm(): void {
    const now = pending.value;
    pending.value = null;
    if (!now) return;
    const { model, request } = now;
    if (request.kind === 'files') void model.discard(request.files);
    else void model.applySelection('discard', request.file, new Set(request.keys));
  }

  const cancel = () => (pending.value = null);

  // The window opened another repository: the question goes, as the window's own questions do,
  // also one asked in a project member's section, whose model stays on its repository.
  watch([() => pending.value?.model.root, () => repo.root], ([root, open], [, openBefore]) => {
    if (pending.value && (root !== pending.value.root || open !== openBefore)) pending.value = null;
  });

  // Another program staged or discarded a named file meanwhile: the question no longer holds.
  watch(
    () => (pending.value && !pending.value.model.unstaged.loading ? pending.value.model.unstaged.files : null),
    (files) => {
      const now = pending.value;
      if (!now || !files) return;
      const shown = new Set(files.map((file) => file.path));
      if (pathsOf(now.request).some((path) => !shown.has(path))) pending.value = null;
    },
  );

  return { pending, dialog, ask, confirm, cancel };
}

export type DiscardDialog = ReturnType<typeof useDiscardDialog>;
