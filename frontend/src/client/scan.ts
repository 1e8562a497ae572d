import { streamCommand, type StreamHandle } from '../bridge';
import { ScanEvent } from '../schemas';
import { type Arg } from './args';
import { defaultScanOptions } from './defaults';

export function scanFolders(
  folders: string[],
  onEvent: (event: ScanEvent, seq: number) => void,
  options: Arg<'scan_folders', 'options'> = defaultScanOptions(),
  opId?: string,
): StreamHandle {
  return streamCommand('scan_folders', { folders, options }, ScanEvent, onEvent, opId);
}
