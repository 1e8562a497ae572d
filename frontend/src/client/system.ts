import { invokeCommand } from '../bridge';
import { AppInfo } from '../schemas';
import { Flag } from './args';

export const appInfo = () => invokeCommand('app_info', {}, AppInfo);

/** Whether the id was found running. */
export const cancelOperation = (opId: string) => invokeCommand('cancel_operation', { opId }, Flag);
