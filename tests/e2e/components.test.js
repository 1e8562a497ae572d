// The base components on the component page of test builds, driven like a
// user would: focus trap, busy dialog, Select type-ahead, tooltip timing,
// shortcuts while typing, the "unavailable" state.
import { after, before, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { Key } from 'selenium-webdriver';
import { inPage } from './session.js';
import { byTestId, eventually, openGallery, openGallerySession, sleep, textOf, writeSettings } from './support.js';

const activeInfo = `
  const a = document.activeElement;
  return {
    inDialog: !!a?.closest('[role="dialog"]'),
    testid: a?.dataset?.testid ?? a?.closest('[data-testid]')?.dataset.testid ?? null,
    tag: a?.tagName ?? null,
  };`;

async function active(driver) {
  const result = await inPage(driver, activeInfo);
  assert.equal(result.ok, true, JSON.stringify(result));
  return result.value;
}

async function press(driver, ...keys) {
  await driver.actions().sendKeys(...keys).perform();
}

// Watches the tooltip bubble in the page: when the pointer entered each
// element and when the bubble became visible with which text.
const watchTooltips = `
  window.__tips = { over: [], shown: [] };
  document.addEventListener('pointerover', (e) => {
    const target = e.target.closest('[data-tooltip]');
    if (target) window.__tips.over.push({ text: target.dataset.tooltip, at: performance.now() });
  }, true);
  const visibleText = () => {
    const bubble = document.querySelector('[data-testid="tooltip"]');
    if (!bubble) return null;
    const style = getComputedStyle(bubble);
    return style.visibility === 'hidden' || style.display === 'none' || style.opacity === '0' ? null : bubble.textContent.trim();
  };
  let last = null;
  const check = () => {
    const text = visibleText();
    if (text !== last) {
      last = text;
      if (text) window.__tips.shown.push({ text, at: performance.now() });
    }
  };
  new MutationObserver(check).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });`;

describe('the component page', () => {
  let driver;
  before(async () => {
    writeSettings({});
    driver = await openGallerySession();
  });
  beforeEach(async () => {
    await openGallery(driver);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
  });

  test('a dialog keeps Tab and Shift+Tab inside, and Escape cancels it', async () => {
    await driver.findElement(byTestId('gallery-open-dialog')).click();
    await driver.findElement(byTestId('dialog-content'));
    assert.equal((await active(driver)).testid, 'gallery-dialog-input', 'the marked field has the focus');
    for (const keys of [[Key.TAB], [Key.SHIFT, Key.TAB]]) {
      const seen = new Set();
      for (let i = 0; i < 8; i += 1) {
        if (keys.length === 2) await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
        else await press(driver, Key.TAB);
        const now = await active(driver);
        assert.equal(now.inDialog, true, `focus left the dialog after ${i + 1} presses: ${JSON.stringify(now)}`);
        seen.add(`${now.tag}:${now.testid}`);
      }
      assert.ok(seen.size >= 3, `the focus moved through the dialog: ${[...seen]}`);
    }
    await press(driver, Key.ESCAPE);
    await eventually(() => textOf(driver, 'gallery-dialog-result'), (t) => t === 'cancel', 'the dialog result');
    assert.equal((await driver.findElements(byTestId('dialog-content'))).length, 0);
  });

  test('a busy dialog ignores Escape and a press on the scrim', async () => {
    await driver.findElement(byTestId('gallery-open-busy')).click();
    await driver.findElement(byTestId('dialog-busy'));
    await press(driver, Key.ESCAPE);
    const scrim = await driver.findElement(byTestId('dialog-scrim'));
    await driver.actions().move({ origin: scrim, x: -600, y: -350 }).click().perform();
    await sleep(300);
    assert.equal((await driver.findElements(byTestId('dialog-content'))).length, 1, 'the dialog stays open');
    assert.equal(await textOf(driver, 'gallery-dialog-result'), '');
    for (const id of ['dialog-cancel', 'dialog-confirm']) {
      assert.equal(await driver.findElement(byTestId(id)).isEnabled(), false, `${id} is disabled`);
    }
  });

  test('a Select answers type-ahead', async () => {
    const select = await driver.findElement({ css: '#gallery-fruit' });
    await select.click();
    const activeLabel = async () => {
      const result = await inPage(driver, `
        const id = document.querySelector('#gallery-fruit').getAttribute('aria-activedescendant');
        return id ? document.getElementById(id)?.textContent.trim() : null;`);
      return result.value;
    };
    assert.match(await activeLabel(), /^Banana/);
    // A repeated letter searches that letter alone from the next option:
    // "b" goes to Blueberry, the second "b" wraps round to Banana.
    await press(driver, 'bb');
    assert.match(await activeLabel(), /^Banana/);
    await sleep(700);
    await press(driver, 'bl');
    assert.match(await activeLabel(), /^Blueberry/);
    await press(driver, Key.ENTER);
    await eventually(() => textOf(driver, 'gallery-fruit'), (t) => t === 'blueberry', 'the chosen fruit');
    assert.equal((await active(driver)).tag, 'BUTTON', 'the focus went back to the select');
  });

  test('a tooltip shows after 500 ms and moves at once to a neighbour', async () => {
    await inPage(driver, watchTooltips);
    const search = await driver.findElement(byTestId('gallery-search'));
    const pull = await driver.findElement(byTestId('gallery-pull'));
    await driver.actions().move({ origin: search }).perform();
    const tips = async () => (await inPage(driver, 'return window.__tips;')).value;
    const first = await eventually(tips, (t) => t.shown.length >= 1, 'the first tooltip');
    assert.match(first.shown[0].text, /^Search commits/);
    const wait = first.shown[0].at - first.over.find((o) => o.text === 'Search commits').at;
    assert.ok(wait >= 450, `the first tooltip showed after ${wait} ms`);

    // One jump, no steps over the gap between them: a stepped move on a busy
    // machine can rest on the gap longer than the re-show window.
    await driver.actions().move({ origin: pull, duration: 0 }).perform();
    const second = await eventually(tips, (t) => t.shown.some((s) => s.text === 'Pull'), 'the neighbour tooltip');
    const moved = second.shown.find((s) => s.text === 'Pull').at - second.over.findLast((o) => o.text === 'Pull').at;
    assert.ok(moved < 400, `the neighbour's tooltip waited ${moved} ms`);
  });

  test('plain keys typed in a field are text, global shortcuts still work', async () => {
    const field = await driver.findElement({ css: '[data-testid="gallery-input"] input, input[data-testid="gallery-input"]' });
    await field.click();
    await field.sendKeys(Key.END, 'js');
    assert.equal(await field.getAttribute('value'), 'feature/xjs');
    assert.equal(await textOf(driver, 'gallery-shortcut'), '', 'no list or changes shortcut ran');
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await eventually(() => textOf(driver, 'gallery-shortcut'), (t) => t === 'palette', 'the global shortcut');
    // Outside a field the plain key is a shortcut.
    await inPage(driver, 'document.activeElement.blur();');
    await press(driver, 'j');
    await eventually(() => textOf(driver, 'gallery-shortcut'), (t) => t === 'next-row', 'the list shortcut');
  });

  test('an unavailable button is focusable, says why and does nothing on click', async () => {
    const button = await driver.findElement(byTestId('gallery-unavailable'));
    const state = await inPage(driver, `
      const button = document.querySelector('[data-testid="gallery-unavailable"]');
      button.focus();
      return {
        focused: document.activeElement === button,
        disabled: button.disabled,
        ariaDisabled: button.getAttribute('aria-disabled'),
        tooltip: button.dataset.tooltip,
        description: button.getAttribute('aria-description'),
      };`);
    assert.deepEqual(state.value, {
      focused: true,
      disabled: false,
      ariaDisabled: 'true',
      tooltip: 'No repository is open',
      description: 'No repository is open',
    });
    await button.click();
    await press(driver, Key.ENTER);
    await sleep(200);
    assert.equal(await textOf(driver, 'gallery-clicks'), '0/0');
    await inPage(driver, watchTooltips);
    // The pointer pressed this button: it must leave it before a tooltip shows.
    await driver.actions().move({ origin: await driver.findElement(byTestId('gallery-clicks')) }).perform();
    await driver.actions().move({ origin: button }).perform();
    const tips = await eventually(
      async () => (await inPage(driver, 'return window.__tips;')).value,
      (t) => t.shown.length > 0,
      'the reason as tooltip',
    );
    assert.equal(tips.shown.at(-1).text, 'No repository is open');
  });
});
