// The window's layout: which main view shows, the pane sizes, the sidebar's
// floating panel and its filters, and the palette flag.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { defaultColumnWidths, defaultSettings, type ColumnWidths, type PaneSizes } from './settings';
import { useSettingsStore } from './settings';
import { useTabsStore } from './tabs';

export type LayoutMode = 'graph' | 'review' | 'worktrees' | 'settings' | 'changes' | 'overview' | 'compare';
export type SidebarPanelId = 'repos' | 'local' | 'remote' | 'tags' | 'worktrees';
export type SidebarCloseReason = 'other' | 'press' | 'focus';
export type Pane = keyof PaneSizes;

export const paneLimits: Record<Pane, [number, number]> = {
  sidebar: [200, 420],
  detail: [360, 900],
  files: [220, 560],
  reviewRail: [240, 400],
};
export const columnLimits: [number, number] = [60, 480];
export const narrowWidth = 1024;
const reviewRailWidth = 1100;
const railWidth = 48;
const defaultSidebarWidth = 240;
const narrowListReserve = 320;
const narrowDetailMin = 280;
const detailShare = 0.4;

const clamp = (value: number, [low, high]: [number, number]) => Math.min(high, Math.max(low, value));

/** The detail pane's limits at a window width. */
export function detailLimitsAt(width: number): [number, number] {
  if (width >= narrowWidth) return paneLimits.detail;
  return [narrowDetailMin, Math.max(narrowDetailMin, Math.min(width - railWidth - narrowListReserve, 900))];
}

/** The detail pane's width at a window width, from the stored width or the default share. */
export function detailWidthAt(width: number, stored: number | null): number {
  const wide = width >= narrowWidth;
  const share = detailShare * (width - (wide ? defaultSidebarWidth : railWidth));
  return Math.round(clamp(stored ?? share, detailLimitsAt(width)));
}

const emptyFilters = (): Record<SidebarPanelId, string> => ({ repos: '', local: '', remote: '', tags: '', worktrees: '' });

export const useShellStore = defineStore('shell', () => {
  const settings = useSettingsStore();
  const tabs = useTabsStore();

  const windowWidth = ref(1440);
  const reviewRailMode = ref<'auto' | 'shown' | 'hidden'>('auto');
  const paletteOpen = ref(false);
  const sidebarPanel = ref<SidebarPanelId | null>(null);
  const lastSidebarPanel = ref<SidebarPanelId>('local');
  const sidebarCloseReason = ref<SidebarCloseReason>('other');
  const sidebarFilters = ref(emptyFilters());

  const layoutMode = computed<LayoutMode>(() => (tabs.activeId !== null ? 'compare' : settings.values.layoutMode));
  const paneSizes = computed(() => settings.values.paneSizes);
  const columnWidths = computed(() => settings.values.columnWidths);
  const narrow = computed(() => windowWidth.value < narrowWidth);
  const detailLimits = computed(() => detailLimitsAt(windowWidth.value));
  const detailWidth = computed(() => detailWidthAt(windowWidth.value, paneSizes.value.detail));
  const reviewRailCollapsed = computed(
    () =>
      layoutMode.value === 'review' &&
      (reviewRailMode.value === 'auto' ? windowWidth.value < reviewRailWidth : reviewRailMode.value === 'hidden'),
  );

  function setLayoutMode(mode: Exclude<LayoutMode, 'compare'>): void {
    tabs.showProject();
    if (settings.values.layoutMode !== mode) void settings.update('layoutMode', mode);
  }

  function openSidebarPanel(id: SidebarPanelId): void {
    sidebarPanel.value = id;
    lastSidebarPanel.value = id;
  }

  function closeSidebarPanel(reason: SidebarCloseReason = 'other'): void {
    if (sidebarPanel.value === null) return;
    sidebarCloseReason.value = reason;
    sidebarPanel.value = null;
  }

  function forgetSidebarPanel(id: SidebarPanelId): void {
    if (lastSidebarPanel.value === id) lastSidebarPanel.value = 'local';
  }

  function toggleSidebarPanel(id?: SidebarPanelId): void {
    if (sidebarPanel.value !== null && (id === undefined || sidebarPanel.value === id)) closeSidebarPanel();
    else openSidebarPanel(id ?? lastSidebarPanel.value);
  }

  function setSidebarFilter(id: SidebarPanelId, text: string): void {
    sidebarFilters.value = { ...sidebarFilters.value, [id]: text };
  }

  function clearSidebarFilters(): void {
    sidebarFilters.value = emptyFilters();
  }

  function setPaneSize(pane: Pane, size: number): void {
    const limits = pane === 'detail' && narrow.value ? detailLimits.value : paneLimits[pane];
    void settings.update('paneSizes', { ...paneSizes.value, [pane]: Math.round(clamp(size, limits)) });
  }

  function resetPaneSize(pane: Pane): void {
    const defaults = defaultSettings(settings.platform).paneSizes;
    void settings.update('paneSizes', { ...paneSizes.value, [pane]: defaults[pane] });
  }

  function setColumnWidth<T extends keyof ColumnWidths>(table: T, column: keyof ColumnWidths[T], width: number): void {
    const widths = { ...columnWidths.value[table], [column]: Math.round(clamp(width, columnLimits)) };
    void settings.update('columnWidths', { ...columnWidths.value, [table]: widths });
  }

  function resetColumnWidth<T extends keyof ColumnWidths>(table: T, column: keyof ColumnWidths[T]): void {
    setColumnWidth(table, column, defaultColumnWidths()[table][column] as number);
  }

  function setWindowWidth(width: number): void {
    const before = windowWidth.value;
    if (before < reviewRailWidth !== width < reviewRailWidth) reviewRailMode.value = 'auto';
    windowWidth.value = width;
  }

  return {
    windowWidth,
    reviewRailMode,
    paletteOpen,
    sidebarPanel,
    lastSidebarPanel,
    sidebarCloseReason,
    sidebarFilters,
    layoutMode,
    paneSizes,
    columnWidths,
    narrow,
    detailLimits,
    detailWidth,
    reviewRailCollapsed,
    setLayoutMode,
    openSidebarPanel,
    closeSidebarPanel,
    forgetSidebarPanel,
    toggleSidebarPanel,
    setSidebarFilter,
    clearSidebarFilters,
    setPaneSize,
    resetPaneSize,
    setColumnWidth,
    resetColumnWidth,
    setWindowWidth,
    showReviewRail: () => void (reviewRailMode.value = 'shown'),
    hideReviewRail: () => void (reviewRailMode.value = 'hidden'),
    openPalette: () => void (paletteOpen.value = true),
    closePalette: () => void (paletteOpen.value = false),
    togglePalette: () => void (paletteOpen.value = !paletteOpen.value),
  };
});
