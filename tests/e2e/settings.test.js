// settings.json as the real window reads and writes it: batched writes, a
// restart, a bad member, a file cut off halfway.
import { after, afterEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { inPage } from './session.js';
import {
  appearance,
  assertWrittenPerBurst,
  byTestId,
  eventually,
  openGallerySession,
  readSettingsText,
  settingsFile,
  sleep,
  watchSettingsWrites,
  writeSettings,
} from './support.js';

// Longer than the page's 200 ms batch plus the plugin's own 200 ms save, with room for a slow machine.
const SETTLE_MS = 2000;

// Records the time of each change of a field in the page, for comparing with the file's time.
const recordChanges = `
  window.__changes = [];
  document.addEventListener('change', () => window.__changes.push(Date.now()), true);`;

async function lastChangeTime(driver) {
  const result = await inPage(driver, 'return window.__changes;');
  assert.equal(result.ok, true, JSON.stringify(result));
  return Math.max(...result.value);
}

describe('the settings file', () => {
  let driver;
  const quit = async () => {
    await driver?.quit();
    driver = null;
  };
  afterEach(quit);
  after(() => writeSettings(null));

  test('a burst of changes is written once, after the last change, and survives a restart', async () => {
    writeSettings({ keptByOthers: { a: 1 } });
    driver = await openGallerySession();
    await inPage(driver, recordChanges);
    const watch = watchSettingsWrites();
    // One burst: three choices in a row, quicker than the driver's own clicks.
    await inPage(driver, `
      for (const weight of ['light', 'medium', 'semibold']) {
        document.querySelector('[data-testid="radio-' + weight + '"] input').click();
      }`);
    const lastChange = await lastChangeTime(driver);
    await sleep(SETTLE_MS);
    const writes = watch.stop();

    assertWrittenPerBurst(writes, (await inPage(driver, 'return window.__changes;')).value);
    const file = JSON.parse(readSettingsText());
    assert.equal(file.uiWeight, 'semibold');
    assert.deepEqual(file.keptByOthers, { a: 1 }, 'a key the page does not know stays');
    // The page waits 200 ms after the last change; allow for clock granularity.
    const delay = writes[0] - lastChange;
    assert.ok(delay >= 150 && delay < 3000, `written ${delay} ms after the last change`);

    await quit();
    driver = await openGallerySession();
    const shown = await appearance(driver);
    assert.equal(shown.weightNormal, '600');
    assert.equal(await driver.findElement({ css: '[data-testid="radio-semibold"] input' }).isSelected(), true);
  });

  test('an invalid member gives that key its default and keeps the others', async () => {
    writeSettings({
      theme: 'nord',
      locale: 'es',
      zoom: 105,
      shortcuts: { palette: 'x'.repeat(41) },
      uiWeight: 'medium',
    });
    const before = readSettingsText();
    driver = await openGallerySession();
    const shown = await appearance(driver);
    assert.equal(shown.theme, 'nord');
    assert.equal(shown.lang, 'es');
    assert.equal(shown.weightNormal, '500');
    assert.equal(shown.zoomSetting, '100', 'a zoom of 105 loads as 100');
    const hint = await inPage(driver, `
      const { shortcutRegistry } = window.__TALVORU_GALLERY__;
      return shortcutRegistry().hint('palette');`);
    assert.deepEqual(hint, { ok: true, value: 'Ctrl K' }, 'the bad shortcuts record loads as no overrides');
    await sleep(SETTLE_MS);
    assert.equal(readSettingsText(), before, 'loading alone writes nothing');
  });

  test('a file cut off halfway loads defaults and is written whole on the next change', async () => {
    const full = JSON.stringify({ theme: 'nord', locale: 'es', zoom: 150, uiWeight: 'medium' }, null, 2);
    const cut = full.slice(0, Math.floor(full.length / 2));
    writeSettings(cut);
    driver = await openGallerySession();
    const shown = await appearance(driver);
    assert.equal(shown.lang, 'en');
    assert.notEqual(shown.theme, 'nord');
    assert.equal(shown.zoomSetting, '100');
    assert.equal(shown.weightNormal, '');

    await driver.findElement(byTestId('radio-semibold')).click();
    const file = await eventually(
      () => {
        try {
          return JSON.parse(readSettingsText());
        } catch {
          return null;
        }
      },
      (value) => value?.uiWeight === 'semibold',
      'settings.json after the change',
    );
    assert.deepEqual(file, { uiWeight: 'semibold' });
    assert.equal(fs.readFileSync(`${settingsFile}.corrupt`, 'utf8'), cut, 'the cut-off file is kept beside it');
  });
});
