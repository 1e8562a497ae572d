export const external = {
  openInTerminal: 'Open in terminal',
  openInEditor: 'Open in editor',
  terminalFailed: "Couldn't open the terminal. Check the terminal command in Settings.",
  editorFailed: "Couldn't open the editor. Check the editor command in Settings.",
  showCommand: 'Show command',
};
