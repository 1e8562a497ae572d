// The file shortcuts of a changes model's selection, shared by the changes
// screen and the project's changes mode.
import type { FileDiff } from '../../schemas';
import type { ChangesModel } from '../../stores/changes';

export type FileAction = 'stage' | 'unstage' | 'discard';

/** The viewer's line selection takes the action first. */
interface SelectionViewer {
  actOnSelection(action: FileAction): boolean;
}

/** Acts on the selected lines, else on the selected file when its list allows the action. */
export function runFileAction(
  model: ChangesModel,
  viewer: SelectionViewer | null | undefined,
  action: FileAction,
  askDiscard: (file: FileDiff) => void,
): void {
  if (viewer?.actOnSelection(action)) return;
  const at = model.selected;
  const file = model.selectedFile;
  if (!at || !file) return;
  if (action === 'stage' && at.list === 'unstaged') void model.stage([file.path]);
  else if (action === 'unstage' && at.list === 'staged') void model.unstage([file.path]);
  else if (action === 'discard' && at.list === 'unstaged') askDiscard(file);
}
