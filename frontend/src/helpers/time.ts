// Ages, dates and numbers as every view writes them.

export type AgeUnit = 'now' | 'minutes' | 'hours' | 'days' | 'weeks' | 'months' | 'years';

export interface RelativeAge {
  unit: AgeUnit;
  n: number;
}

/** How long ago `time` (seconds since 1970) was, in the largest whole unit; `now` in milliseconds. */
export function relativeAge(time: number, now: number = Date.now()): RelativeAge {
  const seconds = Math.max(0, Math.floor(now / 1000 - time));
  if (seconds < 60) return { unit: 'now', n: 0 };
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return { unit: 'minutes', n: minutes };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { unit: 'hours', n: hours };
  const days = Math.floor(hours / 24);
  if (days < 7) return { unit: 'days', n: days };
  if (days < 30) return { unit: 'weeks', n: Math.floor(days / 7) };
  if (days < 365) return { unit: 'months', n: Math.floor(days / 30) };
  return { unit: 'years', n: Math.floor(days / 365) };
}

/** `time` (seconds since 1970) in the locale's medium date and short time. */
export function formatDateTime(time: number, locale: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(time * 1000));
}

export function formatNumber(value: number, locale: string): string {
  return new Intl.NumberFormat(locale).format(value);
}

export function shortHash(hash: string): string {
  return hash.slice(0, 7);
}
