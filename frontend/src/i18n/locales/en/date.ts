// Short relative ages; the unit comes from relativeAge.
export const date = {
  now: 'just now',
  minutes: '{n}m ago',
  hours: '{n}h ago',
  days: '{n}d ago',
  weeks: '{n}w ago',
  months: '{n}mo ago',
  years: '{n}y ago',
};
