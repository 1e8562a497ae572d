// Drives GTK's folder chooser (plugin:dialog|open) from outside: WebDriver
// reaches only the page, so xdotool sends keys to the chooser window on the
// same X display. Under Xvfb without a window manager the chooser never paints
// and takes no typed location, so the suite can cancel it but not choose in it.
import { execFileSync } from 'node:child_process';
import { sleep } from './support.js';

const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 5000 }).trim();

/** The chooser's window id, once it is mapped. */
async function chooserWindow(timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const ids = xdotool('search', '--onlyvisible', '--name', '^Open folder$').split('\n').filter(Boolean);
      if (ids.length > 0) return ids.at(-1);
    } catch {
      // xdotool exits 1 while nothing matches.
    }
    if (Date.now() > deadline) throw new Error('the folder chooser did not open');
    await sleep(100);
  }
}

async function focusChooser() {
  const id = await chooserWindow();
  // No window manager under Xvfb: give the chooser the keyboard focus directly.
  // No --sync: it waits for a focus change that may have happened already.
  xdotool('windowfocus', id);
  await sleep(500);
  return id;
}

async function chooserClosed(id, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      xdotool('search', '--onlyvisible', '--name', '^Open folder$');
    } catch {
      return;
    }
    if (Date.now() > deadline) throw new Error(`the folder chooser ${id} stayed open`);
    await sleep(100);
  }
}

export async function cancelPicker() {
  const id = await focusChooser();
  xdotool('key', 'Escape');
  await chooserClosed(id);
}
