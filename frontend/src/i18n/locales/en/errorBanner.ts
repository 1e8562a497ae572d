export const errorBanner = {
  showGitOutput: 'Show git output',
  hideGitOutput: 'Hide git output',
  showOutput: 'Show output',
  hideOutput: 'Hide output',
};
