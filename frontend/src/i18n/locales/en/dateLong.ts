// Long relative ages, plural by {n}.
export const dateLong = {
  now: 'just now',
  minutes: '{n} minute ago | {n} minutes ago',
  hours: '{n} hour ago | {n} hours ago',
  days: '{n} day ago | {n} days ago',
  weeks: '{n} week ago | {n} weeks ago',
  months: '{n} month ago | {n} months ago',
  years: '{n} year ago | {n} years ago',
};
