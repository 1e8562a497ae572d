export const find = {
  label: 'Find in the change',
  placeholder: 'Find',
  matchCase: 'Match case',
  previous: 'Previous match',
  next: 'Next match',
  close: 'Close find',
  count: '{current} of {count}',
  matches: '{count} match | {count} matches',
  noResults: 'No results',
};
