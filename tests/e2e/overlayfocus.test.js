// Every overlay takes the focus once it is shown, however it was opened (its
// keys, a button, a menu, the palette, another overlay), and holds every key:
// a modal's field has the focus, a focus moved behind it comes back into it,
// and a key then pressed reaches nothing behind (the graph's selection, the
// review's marks stay as they were). A popover closes when the focus leaves it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Key } from 'selenium-webdriver';
import { chord, closeOnFixture, closeOverlays, command, openOnFixture, press, shiftF10, shot, value } from './focusing.js';
import { commitFile, eventually, exists, fixtureRepository, git, gone, waitFor } from './support.js';

/** The focused element's test id, and whether it lies inside `within`. */
const focused = (driver, within) =>
  value(
    driver,
    `const element = document.activeElement;
     return {
       id: element?.dataset?.testid ?? element?.closest('[data-testid]')?.dataset.testid ?? null,
       body: !element || element === document.body,
       inside: element ? element.closest(args.within) !== null : false,
     };`,
    { within },
  );

/** Runs a palette command by the keys: Ctrl+K, its name typed, Enter. */
async function fromPalette(driver, label) {
  await chord(driver, [Key.CONTROL], 'k');
  await waitFor(driver, 'palette');
  await eventually(() => focused(driver, '[data-testid="palette"]'), (now) => now.id === 'palette-input', 'the palette input focused');
  await press(driver, label);
  await eventually(
    () => value(driver, `return document.querySelector('[data-testid="palette-row"][aria-selected="true"]')?.textContent ?? '';`),
    (row) => row.includes(label),
    `${label} under the cursor`,
  );
  await press(driver, Key.ENTER);
}

/** The graph shown with its selected commit focused, nothing open over it; answers the selected index. */
async function graphFocused(driver) {
  await closeOverlays(driver);
  if (!(await exists(driver, 'commit-rows'))) await command(driver, 'graph-focus');
  await waitFor(driver, 'graph-row');
  await value(driver, `document.querySelector('[data-testid="graph-row"][aria-selected="true"]').focus();`);
  return value(driver, 'return window.__TALVORU_TEST__.graph.selectedIndex;');
}

function makeFixture() {
  const { folder, root } = fixtureRepository('overlayfocus', 'app');
  for (let at = 1; at <= 4; at += 1) commitFile(root, 'notes.txt', `${at}\n`, `commit ${at}`);
  git(root, 'branch', 'topic', 'main~1');
  return { folder, root };
}

describe('overlays take the focus and hold every key', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    driver = await openOnFixture(fixture);
  });
  after(() => closeOnFixture(driver, fixture));

  // Each modal overlay (its test id, what takes the focus in it), each way of opening it.
  const openers = [
    ['new-project-dialog', 'project-name', "the project switcher's menu", async () => {
      await value(driver, `document.querySelector('[data-testid="project-switcher"]').focus();`);
      await press(driver, Key.ARROW_DOWN);
      await eventually(() => focused(driver, '[role="menu"]'), (now) => now.inside, 'the switcher menu focused');
      // "New project…" is the menu's last item.
      await press(driver, Key.END, Key.ENTER);
    }],
    ['new-project-dialog', 'project-name', 'the palette', () => fromPalette(driver, 'New project…')],
    ['edit-project-dialog', 'project-name', 'the palette', () => fromPalette(driver, 'Edit project…')],
    ['palette', 'palette-input', 'its keys', () => chord(driver, [Key.CONTROL], 'k')],
    ['palette', 'palette-input', "the top bar's search", async () => {
      await value(driver, `document.querySelector('[data-testid="palette-trigger"]').focus();`);
      await press(driver, Key.ENTER);
    }],
    ['picker', 'picker-input', 'its keys (Diff from)', () => chord(driver, [Key.CONTROL], 'd')],
    ['picker', 'picker-input', 'the palette (Diff from)', () => fromPalette(driver, 'Diff from…')],
    ['picker', 'picker-input', 'its keys (Compare with)', () => chord(driver, [Key.SHIFT, Key.CONTROL], 'c')],
    ['picker', 'picker-input', "the commit menu's Compare with…", async () => {
      await shiftF10(driver);
      await waitFor(driver, 'commit-menu-compare-with');
      await value(driver, `document.querySelector('[data-testid="commit-menu-compare-with"]').focus();`);
      await press(driver, Key.ENTER);
    }],
    ['stash-sheet', 'stash-message', 'the palette', () => fromPalette(driver, 'Stashes…')],
    ['remotes-sheet', null, 'the palette', () => fromPalette(driver, 'Remotes…')],
    ['add-worktree', 'add-worktree-name', 'its keys', () => chord(driver, [Key.SHIFT, Key.CONTROL], 'w')],
    ['add-worktree', 'add-worktree-name', 'the palette', () => fromPalette(driver, 'Add worktree…')],
    // Another overlay opens it: the picker's choice of where the branch starts.
    ['branch-create-dialog', 'branch-name', 'the picker (Create branch…)', async () => {
      await fromPalette(driver, 'Create branch…');
      await waitFor(driver, 'picker');
      await eventually(() => focused(driver, '[data-testid="picker"]'), (now) => now.id === 'picker-input', 'the picker focused');
      await press(driver, 'topic');
      await eventually(
        () => value(driver, `return document.querySelector('[data-testid="picker-row"][aria-selected="true"]')?.dataset.key ?? '';`),
        (key) => key === 'branch:refs/heads/topic',
        'topic under the cursor',
      );
      await press(driver, Key.ENTER);
    }],
  ];

  for (const [overlay, target, opener, open] of openers) {
    test(`${overlay} opened from ${opener} takes the focus, and a key behind it changes nothing`, async () => {
      const selected = await graphFocused(driver);
      await open();
      await waitFor(driver, overlay);
      const within = `[data-testid="${overlay}"]`;
      const now = await eventually(
        () => focused(driver, within),
        (focus) => focus.inside && (target === null || focus.id === target),
        `${overlay} from ${opener}: its ${target ?? 'first control'} focused`,
      );
      assert.equal(now.body, false);
      // Something behind takes the focus (an opener that focuses its own control late, a
      // screen that focuses its list): it comes back into the overlay, and the keys stay there.
      await value(driver, `document.querySelector('[data-testid="graph-row"][aria-selected="true"]').focus();`);
      await eventually(() => focused(driver, within), (focus) => focus.inside, `${overlay} from ${opener}: the focus back inside`);
      await press(driver, 'j', Key.ARROW_DOWN);
      assert.equal(await value(driver, 'return window.__TALVORU_TEST__.graph.selectedIndex;'), selected, `${overlay} from ${opener}: the graph's selection kept`);
      await shot(driver, `overlayfocus-${overlay}-${opener.replace(/[^a-z]+/gi, '-')}.png`);
      await press(driver, Key.ESCAPE);
      await gone(driver, overlay);
    });
  }

  test('the revision picker opened from the palette after a review note was saved takes the focus, and r marks nothing behind it', async () => {
    await closeOverlays(driver);
    fs.writeFileSync(path.join(fixture.root, 'notes.txt'), 'reviewed\n');
    await value(driver, "window.__TALVORU_TEST__.review.setTarget({ kind: 'worktree' });");
    await command(driver, 'review-focus');
    await waitFor(driver, 'review-file-list');
    await eventually(() => value(driver, 'return window.__TALVORU_TEST__.review.selectedPath;'), (selected) => selected === 'notes.txt', 'notes.txt in the review');
    await value(driver, `document.querySelector('[data-testid="review-add-note"]').focus();`);
    await press(driver, Key.ENTER);
    await waitFor(driver, 'review-note-editor');
    await eventually(() => value(driver, 'return document.activeElement?.tagName ?? null;'), (tag) => tag === 'TEXTAREA', 'the note editor focused');
    await press(driver, 'Reads well');
    await chord(driver, [Key.CONTROL], Key.ENTER);
    await gone(driver, 'review-note-editor');
    const reviewed = () => value(driver, 'return window.__TALVORU_TEST__.review.reviewedCount;');
    const marks = await reviewed();
    await fromPalette(driver, 'Diff from…');
    await waitFor(driver, 'picker');
    await eventually(() => focused(driver, '[data-testid="picker"]'), (now) => now.id === 'picker-input', 'the picker input focused');
    await value(driver, `document.querySelector('[data-testid="review-file-list"] [aria-selected="true"]').focus();`);
    await eventually(() => focused(driver, '[data-testid="picker"]'), (now) => now.id === 'picker-input', 'the focus back in the picker');
    await press(driver, 'r');
    assert.equal(await reviewed(), marks, 'no file marked reviewed behind the picker');
    assert.equal(await value(driver, `return document.querySelector('[data-testid="picker-input"]').value;`), 'r', 'the key typed in the picker');
    await shot(driver, 'overlayfocus-picker-after-note.png');
    await press(driver, Key.ESCAPE);
    await gone(driver, 'picker');
    git(fixture.root, 'checkout', '--', 'notes.txt');
    await value(driver, 'window.__TALVORU_TEST__.review.setTarget(null);');
  });

  // A popover is no modal: the focus leaving it, by Tab or Shift+Tab, closes it.
  for (const [keys, how, lands] of [
    [[Key.TAB, Key.TAB, Key.TAB], 'Tab past its buttons', null],
    [[Key.SHIFT, Key.TAB], 'Shift+Tab back past its field', 'graph-go-to-head'],
  ]) {
    test(`the path popover closes as the focus leaves it by ${how}`, async () => {
      await graphFocused(driver);
      await value(driver, `document.querySelector('[data-testid="graph-path"]').focus();`);
      await press(driver, Key.ENTER);
      await waitFor(driver, 'path-popover');
      await eventually(() => focused(driver, '[data-testid="path-popover"]'), (now) => now.id === 'path-popover-input', 'the path field focused');
      if (keys[0] === Key.SHIFT) await chord(driver, [Key.SHIFT], Key.TAB);
      else await press(driver, ...keys);
      await gone(driver, 'path-popover');
      const now = await focused(driver, '[data-testid="filter-bar"]');
      assert.equal(now.body, false, `${how}: the focus on a control`);
      if (lands) assert.equal(now.id, lands);
    });
  }

  test('the pattern popover opened from the scope select takes the focus, and Escape gives it back to the select', async () => {
    await graphFocused(driver);
    await value(driver, `document.querySelector('[data-testid="graph-scope"] [data-testid="select-button"]').focus();`);
    // "Branches matching…" is the scope list's last option.
    await press(driver, Key.ENTER, Key.END, Key.ENTER);
    await waitFor(driver, 'pattern-popover');
    await eventually(() => focused(driver, '[data-testid="pattern-popover"]'), (now) => now.id === 'pattern-popover-input', 'the pattern field focused');
    await press(driver, Key.ESCAPE);
    await gone(driver, 'pattern-popover');
    await eventually(() => focused(driver, '[data-testid="graph-scope"]'), (now) => now.inside, 'the scope select focused again');
  });

  test('a dialog opened from a dialog gives the focus back to the button that opened it', async () => {
    await graphFocused(driver);
    await fromPalette(driver, 'Edit project…');
    await waitFor(driver, 'edit-project-dialog');
    await eventually(() => focused(driver, '[data-testid="edit-project-dialog"]'), (now) => now.id === 'project-name', 'the name field focused');
    await value(driver, `document.querySelector('[data-testid="edit-project-add"]').focus();`);
    await press(driver, Key.ENTER);
    await waitFor(driver, 'add-repositories-dialog');
    await eventually(() => focused(driver, '[data-testid="add-repositories-dialog"]'), (now) => now.inside, 'the add dialog focused');
    await shot(driver, 'overlayfocus-add-repositories-over-edit.png');
    await press(driver, Key.ESCAPE);
    await gone(driver, 'add-repositories-dialog');
    await eventually(() => focused(driver, '[data-testid="edit-project-dialog"]'), (now) => now.id === 'edit-project-add', 'the Add button focused again');
    // Escape now closes the edit dialog, the one under it.
    await press(driver, Key.ESCAPE);
    await gone(driver, 'edit-project-dialog');
  });

  // The palette is a global action: Ctrl+K opens it over a modal too, and Escape gives the focus back there.
  for (const [overlay, target, open] of [
    ['edit-project-dialog', 'project-name', () => fromPalette(driver, 'Edit project…')],
    ['stash-sheet', 'stash-message', () => fromPalette(driver, 'Stashes…')],
    ['add-worktree', 'add-worktree-name', () => chord(driver, [Key.SHIFT, Key.CONTROL], 'w')],
  ]) {
    test(`Ctrl+K opens the palette over ${overlay}, and Escape gives the focus back to it`, async () => {
      await graphFocused(driver);
      await open();
      await waitFor(driver, overlay);
      const within = `[data-testid="${overlay}"]`;
      await eventually(() => focused(driver, within), (now) => now.id === target, `${overlay}: its ${target} focused`);
      await chord(driver, [Key.CONTROL], 'k');
      await waitFor(driver, 'palette');
      await eventually(() => focused(driver, '[data-testid="palette"]'), (now) => now.id === 'palette-input', `${overlay}: the palette input focused`);
      await shot(driver, `overlayfocus-palette-over-${overlay}.png`);
      await press(driver, Key.ESCAPE);
      await gone(driver, 'palette');
      await eventually(() => focused(driver, within), (now) => now.id === target, `${overlay}: its ${target} focused again`);
      await press(driver, Key.ESCAPE);
      await gone(driver, overlay);
    });
  }

  test("the new project dialog opened from the home screen's button takes the focus", async () => {
    await closeOverlays(driver);
    await value(driver, 'await window.__TALVORU_TEST__.projects.close();');
    await waitFor(driver, 'home-new-project');
    await value(driver, `document.querySelector('[data-testid="home-new-project"]').focus();`);
    await press(driver, Key.ENTER);
    await waitFor(driver, 'new-project-dialog');
    await eventually(() => focused(driver, '[data-testid="new-project-dialog"]'), (now) => now.id === 'project-name', 'the name field focused');
    await press(driver, Key.ESCAPE);
    await gone(driver, 'new-project-dialog');
    await eventually(() => focused(driver, '[data-testid="home-new-project"]'), (now) => now.inside, 'the button focused again');
  });

});
