// GTK's folder chooser, as the frame, the home screens, the palette and the
// project dialogs ask for a folder.
import { pickFolder, toAppError } from '../client';
import { toastFailureAs } from './runOperation';

/** The chosen folder; null when the person cancels or the chooser fails (told by a toast). */
export async function chooseFolder(): Promise<string | null> {
  try {
    const folder = await pickFolder();
    return folder === null || folder === '' ? null : folder;
  } catch (reason) {
    toastFailureAs(toAppError(reason), { key: 'home.pickerFailed' });
    return null;
  }
}
