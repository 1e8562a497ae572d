import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/main.css';
import { loadSettingsFile } from './bridge/plugins';

// The entry asks for the settings file, which the first frame waits for, and
// only then loads the page's module: the file's round trips overlap the
// module's parse instead of following it. User-timing marks of the start-up
// are read by the window's figures (bench/fluid.sh).
performance.mark('talvoru:entry');
const settingsFile = loadSettingsFile();
// Failures are handled where the file is awaited.
settingsFile.catch(() => undefined);
void import('./app').then(({ startApp }) => startApp(settingsFile));
