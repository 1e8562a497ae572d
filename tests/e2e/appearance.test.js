// Appearance from settings.json in the real window: language, theme, weight,
// zoom and its keys, fonts under the page's policy, and screenshots of the
// component page in three themes.
import { after, afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage } from './session.js';
import {
  appearance,
  assertWrittenPerBurst,
  eventually,
  openGallery,
  openGallerySession,
  readSettingsText,
  shotsFolder,
  sleep,
  watchSettingsWrites,
  writeSettings,
} from './support.js';

// The page's size in CSS pixels shrinks by the zoom factor; the window's does not.
async function zoomFactor(driver) {
  const rect = await driver.manage().window().getRect();
  const inner = await inPage(driver, 'return window.innerWidth;');
  return rect.width / inner.value;
}

// Text of labelled controls that leaves the control's box: drawn outside it
// (nothing clips it) or cut off by a clipping element without an ellipsis.
// Each finding as "tag[testid] (outside|cut): text".
const misplacedText = `
  const controls = document.querySelectorAll(
    'button, [role="combobox"], [role="menuitem"], [role="option"], label, kbd, ' +
    '[data-testid="panel-header-title"], [role="treeitem"], [role="alert"]');
  const found = [];
  const clipper = (element, control) => {
    for (let at = element; at; at = at.parentElement) {
      if (getComputedStyle(at).overflowX !== 'visible') return at;
      if (at === control) return null;
    }
    return null;
  };
  for (const control of controls) {
    const box = control.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    const walker = document.createTreeWalker(control, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const text = range.getBoundingClientRect();
      if (text.width === 0) continue;
      const inside = text.left >= box.left - 1 && text.right <= box.right + 1 && text.top >= box.top - 1 && text.bottom <= box.bottom + 1;
      if (inside) continue;
      const clip = clipper(node.parentElement, control);
      // The clipping element draws the ellipsis, for the text of any element within it.
      if (clip && getComputedStyle(clip).textOverflow === 'ellipsis') continue;
      const name = control.tagName.toLowerCase() + (control.dataset.testid ? '[' + control.dataset.testid + ']' : '');
      found.push(name + (clip ? ' (cut): ' : ' (outside): ') + node.textContent.trim());
    }
  }
  return found;`;

describe('appearance', () => {
  let driver;
  afterEach(async () => {
    await driver?.quit();
    driver = null;
  });
  after(() => writeSettings(null));

  test('settings.json gives the language, theme, weight and zoom', async () => {
    writeSettings({ locale: 'es', theme: 'nord', zoom: 125, uiWeight: 'semibold' });
    driver = await openGallerySession();
    const shown = await appearance(driver);
    assert.equal(shown.lang, 'es');
    assert.equal(shown.theme, 'nord');
    assert.equal(shown.weightNormal, '600', 'semibold moves the normal weight to 600');
    assert.equal(shown.bodyWeight, '600');
    assert.equal(shown.zoomSetting, '125');
    const factor = await eventually(() => zoomFactor(driver), (f) => Math.abs(f - 1.25) < 0.03, 'the page zoom');
    assert.ok(Math.abs(factor - 1.25) < 0.03, `zoom factor ${factor}`);
  });

  test('three presses of Ctrl+= from 100 give 150, written once', async () => {
    writeSettings({});
    driver = await openGallerySession();
    assert.equal((await appearance(driver)).zoomSetting, '100');
    await inPage(driver, `
      window.__presses = [];
      window.addEventListener('keydown', (e) => { if (e.key === '=' || e.key === '+') window.__presses.push(Date.now()); }, true);`);
    const watch = watchSettingsWrites();
    await driver.actions().keyDown(Key.CONTROL).sendKeys('===').keyUp(Key.CONTROL).perform();
    await eventually(async () => (await appearance(driver)).zoomSetting, (z) => z === '150', 'the zoom setting');
    await sleep(2000);
    const writes = watch.stop();
    const presses = (await inPage(driver, 'return window.__presses;')).value;
    assert.equal(presses.length, 3);
    assertWrittenPerBurst(writes, presses);
    assert.equal(JSON.parse(readSettingsText()).zoom, 150);
    const factor = await eventually(() => zoomFactor(driver), (f) => Math.abs(f - 1.5) < 0.03, 'the page zoom');
    assert.ok(Math.abs(factor - 1.5) < 0.03, `zoom factor ${factor}`);
  });

  test('the Geist fonts load under the content-security policy', async () => {
    writeSettings({});
    driver = await openGallerySession();
    const result = await inPage(driver, `
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective + ' ' + e.blockedURI));
      const sans = await document.fonts.load('16px "Geist Variable"', 'Talvoru ñ');
      const mono = await document.fonts.load('13px "Geist Mono Variable"', 'const x = 1;');
      await document.fonts.ready;
      return {
        sans: sans.map((f) => f.status),
        mono: mono.map((f) => f.status),
        sansReady: document.fonts.check('16px "Geist Variable"'),
        monoReady: document.fonts.check('13px "Geist Mono Variable"'),
        bodyFamily: getComputedStyle(document.body).fontFamily,
        violations,
      };`);
    assert.equal(result.ok, true, JSON.stringify(result));
    const fonts = result.value;
    assert.ok(fonts.sans.length > 0 && fonts.sans.every((s) => s === 'loaded'), JSON.stringify(fonts));
    assert.ok(fonts.mono.length > 0 && fonts.mono.every((s) => s === 'loaded'), JSON.stringify(fonts));
    assert.equal(fonts.sansReady, true);
    assert.equal(fonts.monoReady, true);
    assert.match(fonts.bodyFamily, /Geist Variable/);
    assert.deepEqual(fonts.violations, []);
  });

  test('screenshots in Dark, Light and Nord with no text outside its control', async () => {
    writeSettings({});
    driver = await openGallerySession();
    const folder = shotsFolder();
    const saved = [];
    for (const theme of ['dark', 'light', 'nord']) {
      await openGallery(driver, `?theme=${theme}`);
      await eventually(async () => (await appearance(driver)).theme, (t) => t === theme, `the ${theme} theme`);
      // Let the theme's transitions finish before the picture.
      await sleep(500);
      // The page scrolls inside its body: one picture of the top, one of the end.
      for (const part of ['top', 'end']) {
        if (part === 'end') {
          await inPage(driver, `const body = document.querySelector('.gallery__body'); body.scrollTop = body.scrollHeight;`);
          await sleep(300);
        }
        const file = path.join(folder, `gallery-${theme}-${part}.png`);
        fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
        saved.push(file);
      }
      const overflow = await inPage(driver, misplacedText);
      assert.equal(overflow.ok, true, JSON.stringify(overflow));
      assert.deepEqual(overflow.value, [], `text outside its control in ${theme}`);
    }
    for (const file of saved) assert.ok(fs.statSync(file).size > 10_000, `${file} looks empty`);
    console.log(`e2e: screenshots of the component page: ${saved.join(', ')}`);
  });
});
