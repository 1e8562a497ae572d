export const toast = {
  showGitOutput: 'Show git output',
  dismiss: 'Dismiss',
  showCommand: 'Show command',
};
