export const fileMenu = {
  label: 'File',
  openInReview: 'Open in review',
  copyPath: 'Copy path',
  openInEditor: 'Open in editor',
  history: 'File history',
  pathCopied: 'Path {path} copied',
};
