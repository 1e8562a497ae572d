import { execFileSync } from 'node:child_process';
// Helpers of the settings and component-page suites: the settings file the
// program reads (under the throw-away XDG_CONFIG_HOME of scripts/e2e.sh), a
// counter of its writes, the component page of test builds, and waits.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';

const configHome = process.env.XDG_CONFIG_HOME ?? path.join(os.homedir(), '.config');
export const settingsFolder = path.join(configHome, 'dev.talvoru.app');
export const settingsFile = path.join(settingsFolder, 'settings.json');

/** Puts `content` (an object, or a text as it is) in settings.json; null removes the file. */
export function writeSettings(content) {
  fs.mkdirSync(settingsFolder, { recursive: true });
  fs.rmSync(`${settingsFile}.corrupt`, { force: true });
  if (content === null) fs.rmSync(settingsFile, { force: true });
  else fs.writeFileSync(settingsFile, typeof content === 'string' ? content : JSON.stringify(content));
}

export function readSettingsText() {
  return fs.readFileSync(settingsFile, 'utf8');
}

/** The stored settings, or null while the window has not written its first. */
export function storedSettings() {
  try {
    return JSON.parse(readSettingsText());
  } catch (error) {
    if (error?.code === 'ENOENT') return null;
    throw error;
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function fileIdentity() {
  try {
    const stat = fs.statSync(settingsFile, { bigint: true });
    return `${stat.ino}:${stat.ctimeNs}:${stat.mtimeNs}:${stat.size}`;
  } catch {
    return 'absent';
  }
}

/**
 * Counts the writes of settings.json from now on: every save replaces the file
 * by rename, so each one changes its identity (inode, times, size).
 * `stop()` answers the count and the file's modification times (ms since 1970).
 */
export function watchSettingsWrites() {
  let last = fileIdentity();
  const writes = [];
  const timer = setInterval(() => {
    const now = fileIdentity();
    if (now === last) return;
    last = now;
    if (now !== 'absent') writes.push(Number(fs.statSync(settingsFile, { bigint: true }).mtimeNs / 1000n) / 1000);
  }, 5);
  return {
    stop() {
      clearInterval(timer);
      return writes;
    },
  };
}

/**
 * Checks that changes made at `changes` (ms since 1970, in order) were written
 * once per burst: the page writes 200 ms after the last change of a burst. The
 * driver usually sends a burst within a few dozen ms (one write); a gap near
 * 200 ms on a slow machine may split it, so such gaps allow one more write.
 */
export function assertWrittenPerBurst(writes, changes) {
  const gaps = changes.slice(1).map((at, i) => at - changes[i]);
  const fewest = 1 + gaps.filter((gap) => gap > 300).length;
  const most = 1 + gaps.filter((gap) => gap > 120).length;
  const what = `${writes.length} writes for changes ${gaps.map((g) => `+${g}`).join(' ')} ms apart`;
  if (writes.length < fewest || writes.length > most) throw new Error(`settings.json: ${what}`);
  if (most > 1) console.log(`e2e: the driver spread a burst out: ${what}`);
}

/** Whether an element with the test id is in the page: one query there, as a driver's element
 *  handle can go stale between finding it and reading it while the list redraws. */
export const exists = async (driver, testId) =>
  (await inPage(driver, 'return document.querySelector(`[data-testid="${args.testId}"]`) !== null;', { testId })).value === true;

export const waitFor = (driver, testId, what, ms = 20_000) => eventually(() => exists(driver, testId), Boolean, what ?? `[data-testid=${testId}]`, ms);
export const gone = (driver, testId, ms = 20_000) => eventually(() => exists(driver, testId), (shown) => !shown, `[data-testid=${testId}] to close`, ms);

/**
 * Opens the context menu (test id `menu`) of the element the CSS `selector` finds, by a context-menu
 * event sent to it in the page. The driver's own right click is followed by a left release and click
 * at the spot it measured first: on a list that redraws meanwhile, that click lands on whatever slid
 * there (a "Stage all" button, say) and acts on it. The event is sent again until the menu shows.
 * It is sent 24 pixels inside the element's left end, or its right end with `nearRight`.
 */
export async function openContextMenu(driver, selector, menu, what, { nearRight = false, timeoutMs = 20_000 } = {}) {
  const send = `const element = document.querySelector(args.selector);
    if (!element) return false;
    const box = element.getBoundingClientRect();
    const inset = Math.min(24, box.width / 2);
    const at = { clientX: args.nearRight ? box.right - inset : box.left + inset, clientY: box.top + box.height / 2 };
    element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, buttons: 0, ...at }));
    return true;`;
  await eventually(
    async () => {
      const sent = (await inPage(driver, send, { selector, nearRight })).value === true;
      const shown = sent && (await eventually(() => exists(driver, menu), Boolean, menu, 1500).then(() => true, () => false));
      if (!shown) await sleep(700);
      return shown;
    },
    Boolean,
    `the menu of ${what}`,
    timeoutMs,
  );
}

/** Waits until `read()` gives something that `check` accepts; answers it. */
export async function eventually(read, check, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  let value;
  for (;;) {
    try {
      value = await read();
      if (check(value)) return value;
    } catch (error) {
      // The page replaced an element while the driver walked it: read again.
      if (error?.name !== 'StaleElementReferenceError') throw error;
      value = error.message;
    }
    if (Date.now() > deadline) throw new Error(`${what}: still ${JSON.stringify(value)} after ${timeoutMs} ms`);
    await sleep(50);
  }
}

/** Opens the component page of test builds (`query` such as "?theme=nord") and waits for its fonts. */
export async function openGallery(driver, query = '') {
  await driver.get(`app://app/gallery.html${query}`);
  const title = await driver.getTitle();
  if (title !== 'Talvoru components') {
    throw new Error(`app://app/gallery.html did not load (title "${title}"): the binary has no test pages; run scripts/e2e.sh, which builds talvoru-e2e`);
  }
  await driver.wait(until.elementLocated(By.css('[data-testid="gallery"]')), 30_000, 'the component page did not mount');
  await inPage(driver, 'await document.fonts.ready;');
}

/** A new window on the component page. */
export async function openGallerySession(query = '') {
  const driver = await openSession();
  try {
    await openGallery(driver, query);
  } catch (error) {
    await driver.quit();
    throw error;
  }
  return driver;
}

/** git in `cwd` with the suite's environment; its output as it stands. */
export function git(cwd, ...args) {
  return execFileSync('git', args, { cwd, encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 });
}

/** Has the repository at `root` name who commits: the program runs git with its own environment. */
export function identify(root) {
  git(root, 'config', 'user.name', 'Fixture User');
  git(root, 'config', 'user.email', 'fixture@example.com');
}

/** A fresh folder for the suite `suite` holding `name`, a new repository on main that names who commits. */
export function fixtureRepository(suite, name = 'repo') {
  const folder = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), `talvoru-e2e-${suite}-`)));
  const root = path.join(folder, name);
  fs.mkdirSync(root);
  git(root, 'init', '--quiet', '--initial-branch=main');
  identify(root);
  return { folder, root };
}

/** Writes `text` to `file` under `root` and commits it alone. */
export function commitFile(root, file, text, message) {
  fs.writeFileSync(path.join(root, file), text);
  git(root, 'add', file);
  git(root, 'commit', '--quiet', '-m', message);
}

/** A file's text in the work tree, or null while git replaces it (it removes the old file before writing the new one). */
export function fileTextWhileWritten(root, file) {
  try {
    return fs.readFileSync(path.join(root, file), 'utf8');
  } catch (error) {
    if (error.code === 'ENOENT') return null;
    throw error;
  }
}

export const byTestId = (id) => By.css(`[data-testid="${id}"]`);

export async function textOf(driver, testId) {
  return (await driver.findElement(byTestId(testId))).getText();
}

/** What the page shows: language, theme, font weight and the zoom setting. */
export async function appearance(driver) {
  const result = await inPage(driver, `
    const root = document.documentElement;
    return {
      lang: root.lang,
      theme: root.dataset.theme,
      weightNormal: root.style.getPropertyValue('--font-weight-normal'),
      bodyWeight: getComputedStyle(document.body).fontWeight,
      zoomSetting: document.querySelector('[data-testid="gallery-zoom"]')?.textContent ?? null,
    };`);
  if (!result.ok) throw new Error(JSON.stringify(result));
  return result.value;
}

/** The folder for screenshots kept as test output. */
export function shotsFolder() {
  const folder = process.env.TALVORU_E2E_SHOTS ?? path.join(os.tmpdir(), 'talvoru-e2e-shots');
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

/** Opens `root` as a folder dropped on the window (the shell's "drag-drop" event) and waits for the status bar to show it. */
export async function openByDrop(driver, root) {
  await inPage(driver, `
    const emit = (payload) => window.__TALVORU_IPC__.invoke('plugin:event|emit', { event: 'drag-drop', payload });
    await emit({ type: 'enter', paths: [args.root], position: { x: 300, y: 300 } });
    await emit({ type: 'drop', paths: [args.root], position: { x: 300, y: 300 } });`, { root });
  await eventually(
    () => inPage(driver, `return document.querySelector('[data-testid="status-path"]')?.textContent.trim() ?? null;`).then((r) => r.value),
    (shown) => shown === root,
    'the repository open',
  );
}

/**
 * Selects text in the diff under `within` (CSS) the way a person does, with a real mouse drag: from
 * character `from.at` of the line text reading `from.text` to before character `to.at` of the line
 * reading `to.text` (an offset at the end drags to the line's end). `side` picks a side-by-side cell.
 * Answers the page's selection as its engine gives it.
 */
export async function dragOverText(driver, within, from, to) {
  const points = await inPage(driver, `
    const place = ({ text, at, side }) => {
      const css = args.within + ' ' + (side ? '[data-side="' + side + '"] ' : '') + '[data-testid="diff-text"]';
      const element = [...document.querySelectorAll(css)].find((each) => each.textContent === text);
      if (!element) return null;
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      let left = Math.min(at, text.length - 1);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (left < node.data.length) {
          const range = document.createRange();
          range.setStart(node, left);
          range.setEnd(node, left + 1);
          const box = range.getBoundingClientRect();
          // The left half of a character puts the caret before it, the right half after it.
          return { x: Math.round(at < text.length ? box.left + 2 : box.right - 1), y: Math.round(box.top + box.height / 2) };
        }
        left -= node.data.length;
      }
      return null;
    };
    window.getSelection().removeAllRanges();
    return [place(args.from), place(args.to)];`, { within, from, to });
  const [start, end] = points.value ?? [];
  assert.ok(start && end, `the lines ${JSON.stringify([from.text, to.text])} drawn`);
  await driver.actions().move({ x: start.x, y: start.y }).press().move({ x: Math.round((start.x + end.x) / 2), y: Math.round((start.y + end.y) / 2), duration: 50 }).move({ x: end.x, y: end.y, duration: 50 }).release().perform();
  return (await inPage(driver, 'return window.getSelection().toString();')).value;
}

/** What the clipboard holds, pasted into a text area put in the page for it. */
export async function clipboardText(driver) {
  await inPage(driver, `
    const area = document.createElement('textarea');
    area.dataset.testid = 'paste-target';
    area.style.cssText = 'position: fixed; left: 0; top: 0; width: 200px; height: 80px; z-index: 9999;';
    document.body.append(area);
    area.focus();`);
  await driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform();
  const pasted = await eventually(
    () => inPage(driver, 'return document.querySelector(\'[data-testid="paste-target"]\').value;').then((r) => r.value),
    (text) => text !== '',
    'the pasted clipboard',
    3000,
  ).catch(() => '');
  await inPage(driver, 'document.querySelector(\'[data-testid="paste-target"]\').remove();');
  return pasted;
}

/**
 * What a selection over part of a diff line offers, tried as a person would: drags over `text` (a
 * line drawn under `within`) from character `from` to before `to` and answers the selection, the
 * line menu's items over it (with `shot` taken while it shows) and what its Copy put on the
 * clipboard; then drags again and answers the find bar's query after Ctrl+F.
 */
export async function diffSelectionOffers(driver, within, text, from, to, shot) {
  const drag = () => dragOverText(driver, within, { text, at: from }, { text, at: to });
  const selected = await drag();
  const row = await inPage(driver, `
    const element = [...document.querySelectorAll(args.within + ' [data-testid="diff-text"]')].find((each) => each.textContent === args.text);
    return element?.closest('[data-row-index]')?.dataset.rowIndex ?? null;`, { within, text });
  await openContextMenu(driver, `${within} [data-row-index="${row.value}"]`, 'line-menu-copy-path', 'the line menu');
  const items = (await inPage(driver, 'return [...document.querySelectorAll(\'[role="menu"] [role="menuitem"]\')].map((item) => item.textContent.trim());')).value;
  await shot?.();
  let copied = '';
  if (await exists(driver, 'line-menu-copy')) {
    await (await driver.findElement(byTestId('line-menu-copy'))).click();
    copied = await clipboardText(driver);
  } else {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  }
  await gone(driver, 'line-menu-copy-path');
  await drag();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
  const field = await driver.wait(until.elementLocated(byTestId('find-field')), 10_000);
  const query = await field.getAttribute('value');
  await field.sendKeys(Key.ESCAPE);
  await gone(driver, 'find-field');
  return { selected, items, copied, query };
}

/** The processes with their command lines and parents. */
export function processes() {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!stat.includes(') Z ')) found.push({ pid: Number(entry), parent, cmdline });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

/** Whether process `pid` still runs (a zombie has ended). */
export const running = (pid) => processes().some((p) => p.pid === pid);

/** The lines of this run's log files (the program's log folder under XDG_STATE_HOME) that tell of a fatal signal. */
export function fatalLogLines() {
  const logs = path.join(process.env.XDG_STATE_HOME ?? '', 'dev.talvoru.app', 'logs');
  if (!fs.existsSync(logs)) return [];
  return fs
    .readdirSync(logs)
    .flatMap((name) => fs.readFileSync(path.join(logs, name), 'utf8').split('\n'))
    .filter((line) => line.includes('fatal signal'));
}
