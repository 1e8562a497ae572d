// When the commit hover card shows: after resting on a row, and it stays while
// the pointer moves from the row into the card.
import { onUnmounted, shallowRef } from 'vue';

export const hoverShowDelayMs = 600;
export const hoverHideDelayMs = 150;

export interface HoverTarget {
  index: number;
  rect: DOMRect;
}

export function useHoverCard() {
  const target = shallowRef<HoverTarget | null>(null);
  let showTimer: ReturnType<typeof setTimeout> | null = null;
  let hideTimer: ReturnType<typeof setTimeout> | null = null;

  function cancelTimers(): void {
    if (showTimer !== null) clearTimeout(showTimer);
    if (hideTimer !== null) clearTimeout(hideTimer);
    showTimer = null;
    hideTimer = null;
  }

  function onRowEnter(index: number, rect: DOMRect): void {
    cancelTimers();
    if (target.value && target.value.index !== index) target.value = null;
    if (target.value) return;
    showTimer = setTimeout(() => {
      showTimer = null;
      target.value = { index, rect };
    }, hoverShowDelayMs);
  }

  function scheduleHide(): void {
    if (showTimer !== null) clearTimeout(showTimer);
    showTimer = null;
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      hideTimer = null;
      target.value = null;
    }, hoverHideDelayMs);
  }

  function onCardEnter(): void {
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = null;
  }

  function hide(): void {
    cancelTimers();
    target.value = null;
  }

  onUnmounted(cancelTimers);

  return { target, onRowEnter, onRowLeave: scheduleHide, onCardEnter, onCardLeave: scheduleHide, hide };
}
