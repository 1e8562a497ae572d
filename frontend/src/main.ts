import '@fontsource-variable/geist';
import '@fontsource-variable/geist-mono';
import './styles/main.css';
import { loadSettingsFile } from './bridge/plugins';
import { invokeUnchecked } from './bridge/unchecked';

// The entry asks for the settings file, which the first frame waits for, and
// the two lists the home list draws, and only then loads the page's module:
// their round trips overlap the module's parse instead of following it (the
// page's module checks the answers). User-timing marks of the start-up
// are read by the window's figures (bench/fluid.sh).
performance.mark('talvoru:entry');
const settingsFile = loadSettingsFile();
// Failures are handled where the file is awaited.
settingsFile.catch(() => undefined);
const lists = { projects: invokeUnchecked('projects'), repositories: invokeUnchecked('list_repositories') };
lists.projects.catch(() => undefined);
lists.repositories.catch(() => undefined);
void import('./app').then(({ startApp }) => startApp(settingsFile, lists));
