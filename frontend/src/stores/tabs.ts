// Comparison tabs per project. The project tab is always first; comparisons
// follow in the order they were opened, and are kept under `tabs` per project.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import type { ComparisonEndpoint, ComparisonPair } from './settings';
import { useSettingsStore } from './settings';

export interface ComparisonTab {
  id: number;
  a: ComparisonEndpoint;
  b: ComparisonEndpoint;
}

const samePair = (x: ComparisonPair, y: ComparisonPair) => x.a.rev === y.a.rev && x.b.rev === y.b.rev;

export const useTabsStore = defineStore('tabs', () => {
  const settings = useSettingsStore();
  const comparisons = shallowRef<readonly ComparisonTab[]>([]);
  const activeId = ref<number | null>(null);
  let counter = 0;
  let restoredOnce = false;
  // The project the shown comparisons belong to: writes go under it even when
  // `activeProject` has already moved on.
  let loadedKey: string | null = null;

  const active = computed(() => comparisons.value.find((tab) => tab.id === activeId.value) ?? null);
  const activePair = computed<ComparisonPair | null>(() => (active.value ? { a: active.value.a, b: active.value.b } : null));
  const activeIndex = computed(() => (active.value ? comparisons.value.indexOf(active.value) + 1 : 0));

  const projectKey = () => (settings.values.activeProject === null ? null : String(settings.values.activeProject));

  function loadProject(restoreActive: boolean): void {
    const key = projectKey();
    loadedKey = key;
    const stored = key === null ? undefined : settings.values.tabs[key];
    comparisons.value = (stored?.comparisons ?? []).map((pair) => ({ id: ++counter, a: pair.a, b: pair.b }));
    const index = restoreActive ? (stored?.active ?? 0) : 0;
    activeId.value = index > 0 ? (comparisons.value[index - 1]?.id ?? null) : null;
  }

  function persist(): void {
    const key = loadedKey;
    if (key === null) return;
    const stored = settings.values.tabs[key];
    const next = { comparisons: comparisons.value.map(({ a, b }) => ({ a, b })), active: activeIndex.value };
    if (next.comparisons.length === 0) {
      if (stored === undefined) return;
      const rest = { ...settings.values.tabs };
      delete rest[key];
      void settings.update('tabs', rest);
      return;
    }
    if (JSON.stringify(stored) === JSON.stringify(next)) return;
    void settings.update('tabs', { ...settings.values.tabs, [key]: next });
  }

  // Separate sources: a getter answering a fresh array would fire on every settings write.
  watch(
    [() => settings.loaded, () => settings.values.activeProject],
    ([loaded]) => {
      if (!loaded) return;
      loadProject(!restoredOnce);
      restoredOnce = true;
    },
    { immediate: true },
  );
  watch([comparisons, activeId], persist);

  function openComparison(a: ComparisonEndpoint, b: ComparisonEndpoint): void {
    const existing = comparisons.value.find((tab) => samePair(tab, { a, b }));
    if (existing) {
      activeId.value = existing.id;
      return;
    }
    const tab = { id: ++counter, a, b };
    const list = [...comparisons.value];
    list.splice(activeIndex.value, 0, tab);
    comparisons.value = list;
    activeId.value = tab.id;
  }

  function setPair(a: ComparisonEndpoint, b: ComparisonEndpoint): void {
    const current = active.value;
    if (!current) return;
    const other = comparisons.value.find((tab) => tab !== current && samePair(tab, { a, b }));
    if (other) {
      comparisons.value = comparisons.value.filter((tab) => tab !== current);
      activeId.value = other.id;
      return;
    }
    comparisons.value = comparisons.value.map((tab) => (tab === current ? { ...tab, a, b } : tab));
  }

  function showIndex(index: number): void {
    if (index <= 0) activeId.value = null;
    else if (index <= comparisons.value.length) activeId.value = comparisons.value[index - 1]!.id;
  }

  function step(direction: 1 | -1): void {
    const count = comparisons.value.length + 1;
    if (count === 1) return;
    showIndex((((activeIndex.value + direction) % count) + count) % count);
  }

  function close(id: number): void {
    const at = comparisons.value.findIndex((tab) => tab.id === id);
    if (at < 0) return;
    const wasActive = activeId.value === id;
    comparisons.value = comparisons.value.filter((tab) => tab.id !== id);
    if (wasActive) activeId.value = at > 0 ? comparisons.value[at - 1]!.id : null;
  }

  function closeActive(): boolean {
    if (activeId.value === null) return false;
    close(activeId.value);
    return true;
  }

  function prune(projectIds: readonly number[]): void {
    const keep = new Set(projectIds.map(String));
    const entries = Object.entries(settings.values.tabs).filter(([key]) => keep.has(key));
    if (entries.length !== Object.keys(settings.values.tabs).length) void settings.update('tabs', Object.fromEntries(entries));
  }

  return {
    comparisons,
    activeId,
    active,
    activePair,
    activeIndex,
    openComparison,
    setPair,
    showProject: () => void (activeId.value = null),
    showIndex,
    step,
    close,
    closeActive,
    prune,
  };
});
