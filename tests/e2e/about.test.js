// Settings → About in the real window: the log file of this run shows its
// whole name in both languages at the window's first size and its smallest,
// however much of its folder the line has room for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { openSession, pageValue } from './session.js';
import { eventually, shotsFolder, waitFor, writeSettings } from './support.js';

const sizes = [
  { width: 1440, height: 900 },
  { width: 1024, height: 700 },
];

/**
 * Runs in the page: the log line's text, the log file's name, and the characters of the name that
 * are not drawn whole: left out for an ellipsis, cut off by a box that clips the line, or beyond
 * the window's sides.
 */
function logLineState() {
  const line = document.querySelector('[data-testid="settings-log-file"]');
  line.scrollIntoView({ block: 'center' });
  const file = line.dataset.tooltip ?? line.closest('[data-tooltip]')?.dataset.tooltip ?? '';
  const name = file.slice(Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1);
  const nodes = [];
  const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  const text = nodes.map((node) => node.data).join('');
  const hidden = [];
  const from = text.lastIndexOf(name);
  let base = 0;
  for (const node of nodes) {
    for (let offset = 0; offset < node.data.length; offset += 1) {
      const index = base + offset;
      if (from < 0 || index < from || index >= from + name.length) continue;
      const range = document.createRange();
      range.setStart(node, offset);
      range.setEnd(node, offset + 1);
      const box = range.getBoundingClientRect();
      // A character an ellipsis took the place of has no width.
      let shown = box.width > 0 && box.left >= -1 && box.right <= window.innerWidth + 1;
      for (let clip = node.parentElement; clip && shown; clip = clip.parentElement) {
        if (getComputedStyle(clip).overflowX === 'visible') continue;
        const room = clip.getBoundingClientRect();
        shown = box.left >= room.left + clip.clientLeft - 1 && box.right <= room.left + clip.clientLeft + clip.clientWidth + 1;
      }
      if (!shown) hidden.push(node.data[offset]);
    }
    base += node.data.length;
  }
  return { file, name, text, hidden: hidden.join('') };
}

describe('the About section', () => {
  let driver;
  let page;

  before(async () => {
    writeSettings({ locale: 'en' });
    driver = await openSession();
    page = pageValue(driver);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
  });

  test("shows the log file's whole name in both languages at both window sizes", async () => {
    await page('window.__TALVORU_TEST__.command("settings");');
    await waitFor(driver, 'settings-log-file');
    for (const size of sizes) {
      await driver.manage().window().setRect({ x: 0, y: 0, ...size });
      await eventually(() => page('return [innerWidth, innerHeight];'), ([width, height]) => width === size.width && height === size.height, `the window at ${size.width}x${size.height}`);
      for (const locale of ['en', 'es']) {
        await page('await window.__TALVORU_TEST__.locale(args.locale);', { locale });
        await page('await document.fonts.ready; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
        const state = await page(`return (${logLineState})();`);
        await page('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
        fs.writeFileSync(path.join(shotsFolder(), `about-log-${locale}-${size.width}.png`), await driver.takeScreenshot(), 'base64');
        assert.match(state.name, /^talvoru-\d{4}-\d{2}-\d{2}\.log$/, `${locale} ${size.width}: the log file ${JSON.stringify(state)}`);
        assert.equal(state.hidden, '', `${locale} ${size.width}: the name ${state.name} drawn whole in "${state.text}"`);
      }
    }
  });
});
