// What the focus suites share: where the focus is, read through a list's
// selectors, and whether the graph's selected commit holds it with the arrows
// going on from there.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { inPage, openSession } from './session.js';
import { eventually, openByDrop, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

/** A window at 1440x900 with default settings, the fixture's repository open on its graph. */
export async function openOnFixture(fixture) {
  writeSettings(null);
  const driver = await openSession();
  await driver.manage().window().setRect({ width: 1440, height: 900 });
  await openByDrop(driver, fixture.root);
  await waitFor(driver, 'graph-row');
  return driver;
}

/** Closes the window and removes the fixture's folder. */
export async function closeOnFixture(driver, fixture) {
  await driver?.quit();
  if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
}

export const value = async (driver, body, args) => {
  const result = await inPage(driver, body, args);
  if (!result.ok) throw new Error(`in page: ${result.error}`);
  return result.value;
};
export const command = (driver, id) => value(driver, 'window.__TALVORU_TEST__.command(args.id);', { id });
export const shiftF10 = (driver) => driver.actions().keyDown(Key.SHIFT).sendKeys(Key.F10).keyUp(Key.SHIFT).perform();
export const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
/** `key` pressed with `modifiers` held, let go in the reverse order. */
export const chord = (driver, modifiers, key) => {
  const actions = driver.actions();
  for (const modifier of modifiers) actions.keyDown(modifier);
  actions.sendKeys(key);
  for (const modifier of [...modifiers].reverse()) actions.keyUp(modifier);
  return actions.perform();
};

/** Closes what a case before left open (a dialog, a sheet, the palette, a menu), by Escape, so that each case starts alone. */
export async function closeOverlays(driver) {
  for (let attempt = 0; attempt < 4; attempt += 1) {
    const open = await value(
      driver,
      `const overlay = [...document.querySelectorAll('[aria-modal="true"], [role="menu"]')].at(-1);
       if (!overlay) return false;
       (overlay.matches('[tabindex]') ? overlay : (overlay.querySelector('input, [role="menuitem"], button') ?? overlay)).focus();
       return true;`,
    );
    if (!open) return;
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await sleep(300);
  }
}

export async function shot(driver, name) {
  await value(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

/**
 * Where the focus is, read through a list kind's selectors: whether it is on the
 * page's body or inside `within`, the name of the row (`row`) that holds it and
 * whether that row is the one marked selected (`selected`), beside the names of
 * the rows marked and of every row shown. A row's name (`name`) is the values of
 * its data attributes and the text of a part of it, joined by ":", cut after
 * `after`.
 */
export const focusOf = (driver, kind, within) =>
  value(
    driver,
    `const nameOf = (row) => {
       const { attribute, attributes = attribute ? [attribute] : [], text, after } = args.name;
       const parts = [...attributes.map((each) => row.getAttribute(each)), ...(text ? [row.querySelector(text).textContent.trim()] : [])];
       const read = parts.join(':');
       return after ? read.split(after).pop() : read;
     };
     const focused = document.activeElement;
     const rows = [...document.querySelectorAll(args.row)].filter((row) => !row.closest('[inert]'));
     const row = focused?.closest(args.row) ?? null;
     return {
       body: !focused || focused === document.body,
       within: focused ? focused.closest(args.within) !== null : false,
       row: row ? nameOf(row) : null,
       selected: row && args.selected ? row.matches(args.selected) : null,
       marked: args.selected ? rows.filter((each) => each.matches(args.selected)).map(nameOf) : [],
       shown: rows.map(nameOf),
     };`,
    { row: kind.row, name: kind.name, selected: kind.selected ?? null, within },
  );

export const shownNames = async (driver, kind) => (await focusOf(driver, kind, 'body')).shown;
export const showsExactly = (driver, kind, names, what) =>
  eventually(() => shownNames(driver, kind), (shown) => JSON.stringify(shown) === JSON.stringify(names), what, 20_000);

/**
 * The four places of a removal: the first, a middle and the last of the rows a
 * removal may take (`removable`, among `rows`, which may hold rows that stay: the
 * checked-out branch, the main worktree), and the only row (`only`: its rows, the
 * one removed and, when the list goes with it, `left` empty).
 */
export const positions = (rows, removable, only) => [
  { place: 'first', rows, removed: removable[0] },
  { place: 'middle', rows, removed: removable[1] },
  { place: 'last', rows, removed: removable[2] },
  { place: 'only', ...only },
];

/**
 * The focus is on row `expected` of `kind`'s list, not on the body, that row is
 * the one marked selected (when the list marks one), and an arrow (the list's
 * own, `kind.keys`) moves on from it through `left`, the rows shown now.
 */
export async function rowHoldsFocus(driver, kind, expected, left, what) {
  const focus = await eventually(
    () => focusOf(driver, kind, kind.list),
    (now) => !now.body && now.within && now.row === expected,
    `${what}: the focus on ${expected}`,
  );
  if (kind.selected) {
    assert.equal(focus.selected, true, `${what}: the focused row ${expected} is the selected one (marked: ${focus.marked})`);
    assert.deepEqual(focus.marked, [expected], `${what}: no other row marked`);
  }
  const index = left.indexOf(expected);
  if (kind.arrows === false || left.length < 2) return;
  const down = index < left.length - 1;
  const [forward, back] = kind.keys ?? [Key.ARROW_DOWN, Key.ARROW_UP];
  await driver.actions().sendKeys(down ? forward : back).perform();
  const next = left[down ? index + 1 : index - 1];
  await eventually(
    () => focusOf(driver, kind, kind.list),
    (now) => now.row === next && (!kind.selected || now.selected),
    `${what}: the arrow moves to ${next}`,
  );
}

/** The graph's focused row (its index) and whether it is the selected one, beside the rows shown. */
export const graphFocus = (driver) =>
  value(
    driver,
    `const focused = document.activeElement;
     const row = focused?.closest('[data-testid="graph-row"]') ?? null;
     return {
       body: !focused || focused === document.body,
       within: focused?.closest('[data-testid="commit-rows"]') != null,
       row: row ? Number(row.dataset.index) : null,
       hash: row ? row.closest('[data-hash]')?.dataset.hash ?? null : null,
       selected: row?.getAttribute('aria-selected') === 'true',
       rows: document.querySelectorAll('[data-testid="graph-row"]').length,
     };`,
  );

/** The focus is on the graph's selected commit, and the arrows move the selection from there. */
export async function graphHoldsFocus(driver, what) {
  const focus = await eventually(() => graphFocus(driver), (now) => now.within && now.row !== null && now.selected, `${what}: the graph's selected commit focused`);
  const down = focus.row < focus.rows - 1;
  await driver.actions().sendKeys(down ? Key.ARROW_DOWN : Key.ARROW_UP).perform();
  const next = focus.row + (down ? 1 : -1);
  await eventually(() => graphFocus(driver), (now) => now.row === next && now.selected, `${what}: the arrow moves to commit ${next}`);
}
