// Store `find`: the find bar's search over the change set a screen attaches.
// The search starts 150 ms after the last change, walks the files in slices
// of about 8 ms so the page keeps painting, and stops at FIND_LIMIT matches.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { lastIndexWhere } from '../model/diff/rows';
import { createFindWalk, FIND_LIMIT, keptMatch, type FindFile, type FindMatch } from '../model/diff/findSearch';

export interface FindSource {
  files: () => readonly FindFile[];
  open: (file: FindFile) => void;
  shownKey: () => string | null;
  loading?: () => boolean;
}

export const FIND_DELAY_MS = 150;
export const FIND_SLICE_MS = 8;

type Reason = 'query' | 'files';

export const useFindStore = defineStore('find', () => {
  const open = ref(false);
  const query = ref('');
  const matchCase = ref(false);
  const lastQuery = ref('');
  const matches = shallowRef<FindMatch[]>([]);
  const byKey = shallowRef(new Map<string, FindMatch[]>());
  const capped = ref(false);
  const current = ref(-1);
  const counting = ref(false);
  const focusRequest = ref(0);
  const revealRequest = ref(0);
  const source = shallowRef<FindSource | null>(null);

  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let reason: Reason | null = null;
  let running: Reason | null = null;
  let pendingStep: 1 | -1 | null = null;
  // `show` starts its own search at once; the query watcher must not delay it.
  let settingFromShow = false;

  const count = computed(() => matches.value.length);
  const pending = computed(() => counting.value || (source.value?.loading?.() ?? false));
  const currentMatch = computed(() => matches.value[current.value] ?? null);

  function clearTimer() {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  }

  function schedule(why: Reason, delay: number) {
    reason = reason === 'query' || why === 'query' ? 'query' : 'files';
    counting.value = true;
    clearTimer();
    timer = setTimeout(search, delay);
  }

  function search() {
    timer = null;
    const why = reason ?? 'query';
    reason = null;
    const mine = ++generation;
    const files = source.value?.files() ?? [];
    const text = open.value ? query.value : '';
    if (text === '' || files.length === 0) {
      finish(mine, why, []);
      return;
    }
    running = why;
    const walk = createFindWalk(files, text, matchCase.value);
    const slice = () => {
      if (mine !== generation) return;
      if (walk.step(FIND_SLICE_MS)) finish(mine, why, walk.matches);
      else setTimeout(slice, 0);
    };
    slice();
  }

  function finish(mine: number, why: Reason, found: FindMatch[]) {
    if (mine !== generation) return;
    running = null;
    const previous = currentMatch.value;
    const grouped = new Map<string, FindMatch[]>();
    for (const match of found) {
      const list = grouped.get(match.key);
      if (list) list.push(match);
      else grouped.set(match.key, [match]);
    }
    matches.value = found;
    byKey.value = grouped;
    capped.value = found.length >= FIND_LIMIT;
    counting.value = timer !== null;
    if (why === 'files') {
      const order = new Map((source.value?.files() ?? []).map((file, index) => [file.key, index]));
      current.value = previous ? keptMatch(previous, found, (key) => order.get(key) ?? -1) : -1;
      return;
    }
    const shown = source.value?.shownKey() ?? null;
    current.value = shown === null ? -1 : found.findIndex((match) => match.key === shown);
    const step = pendingStep;
    pendingStep = null;
    if (step !== null && current.value < 0) move(step);
    else if (current.value >= 0) reveal();
  }

  function reveal() {
    const match = currentMatch.value;
    if (!match) return;
    const file = source.value?.files().find((candidate) => candidate.key === match.key);
    if (file) source.value?.open(file);
    revealRequest.value++;
  }

  function move(step: 1 | -1) {
    const total = matches.value.length;
    if (total === 0) return;
    if (current.value >= 0) current.value = (current.value + step + total) % total;
    else {
      const files = source.value?.files() ?? [];
      const order = new Map(files.map((file, index) => [file.key, index]));
      const shown = source.value?.shownKey();
      const at = shown == null ? -1 : (order.get(shown) ?? -1);
      const place = (match: FindMatch) => order.get(match.key) ?? -1;
      if (step > 0) {
        const next = matches.value.findIndex((match) => place(match) > at);
        current.value = next >= 0 ? next : 0;
      } else {
        const before = lastIndexWhere(matches.value, (match) => place(match) < at);
        current.value = before >= 0 ? before : total - 1;
      }
    }
    reveal();
  }

  function step(direction: 1 | -1) {
    if (!open.value) {
      show('');
      return;
    }
    const queryScheduled = timer !== null && reason === 'query';
    if (queryScheduled || running === 'query') {
      pendingStep = direction;
      if (queryScheduled) {
        clearTimer();
        search();
      }
      return;
    }
    move(direction);
  }

  function show(text: string) {
    const wanted = text !== '' ? text : open.value ? query.value : lastQuery.value;
    const wasOpen = open.value;
    open.value = true;
    focusRequest.value++;
    if (wanted === query.value) {
      if (!wasOpen) schedule('query', 0);
    } else {
      settingFromShow = true;
      query.value = wanted;
      settingFromShow = false;
      schedule('query', 0);
    }
  }

  function close() {
    lastQuery.value = query.value;
    open.value = false;
    generation++;
    clearTimer();
    reason = null;
    running = null;
    pendingStep = null;
    matches.value = [];
    byKey.value = new Map();
    capped.value = false;
    current.value = -1;
    counting.value = false;
  }

  function setQuery(text: string) {
    query.value = text;
  }
  function setMatchCase(on: boolean) {
    matchCase.value = on;
  }
  watch(
    [query, matchCase],
    () => {
      if (open.value && !settingFromShow) schedule('query', FIND_DELAY_MS);
    },
    { flush: 'sync' },
  );

  let stopFiles: (() => void) | null = null;
  function attach(next: FindSource): () => void {
    stopFiles?.();
    source.value = next;
    // Read only while the bar is open: a source of thousands of files changes
    // with every page of a list, and building its files costs each time.
    stopFiles = watch(
      () => (open.value ? next.files() : null),
      (files, before) => {
        if (files !== null && before !== null) schedule('files', FIND_DELAY_MS);
      },
    );
    if (open.value) schedule('query', 0);
    return () => {
      if (source.value !== next) return;
      stopFiles?.();
      stopFiles = null;
      source.value = null;
      close();
    };
  }

  return {
    open,
    query,
    matchCase,
    lastQuery,
    matches,
    byKey,
    capped,
    current,
    count,
    counting,
    pending,
    currentMatch,
    focusRequest,
    revealRequest,
    show,
    close,
    next: () => step(1),
    previous: () => step(-1),
    setQuery,
    setMatchCase,
    attach,
  };
});

export type FindStore = ReturnType<typeof useFindStore>;
