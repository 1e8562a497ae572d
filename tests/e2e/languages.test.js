// The window in English and in Spanish. The graph: every age of the date
// column shown whole or on hover, every text of the filter bar's selects shown
// whole, the author and date filters told apart, and one Spanish word for a
// command. Then every screen, sheet, menu and dialog of a project of two
// repositories, at the window's first size and at its smallest, in both
// languages: no text of the catalogues is cut or pushed past its box, no label
// wraps, no placeholder is cut; every cell of a table or list keeps to its
// column, whole or whole on hover, and no commit's subject is squeezed away.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Key } from 'selenium-webdriver';
import { inPage, openSession, pageValue } from './session.js';
import { byTestId, commitFile, eventually, fixtureRepository, git, gone, identify, openByDrop, openContextMenu, shotsFolder, sleep, waitFor, writeSettings } from './support.js';

/** One commit at each age bucket the rows show, the widest first: 12 months, 17 years, and the short ones. */
function makeFixture() {
  const { folder, root } = fixtureRepository('languages');
  const now = Math.floor(Date.now() / 1000);
  const day = 86_400;
  const ages = [17 * 366 * day, 364 * day, 27 * day, 6 * day, 23 * 3600, 59 * 60, 10];
  ages.forEach((age, at) => {
    fs.writeFileSync(path.join(root, 'notes.txt'), `${at}\n`);
    git(root, 'add', 'notes.txt');
    const date = `${now - age} +0000`;
    execFileSync('git', ['commit', '--quiet', '-m', `Change ${at}`], { cwd: root, env: { ...process.env, GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date } });
  });
  return { folder, root };
}

const read = (driver, body, args) => inPage(driver, body, args).then((r) => r.value);

/** Each text of `selector` with whether its box cuts it without showing it whole on hover. */
const textsIn = (driver, selector) =>
  read(
    driver,
    `return [...document.querySelectorAll(args.selector)].map((e) => {
       const text = e.textContent.trim();
       return { text, cut: e.scrollWidth > e.clientWidth && e.closest('[data-tooltip]')?.dataset.tooltip !== text };
     });`,
    { selector },
  );
/** The label of the filter bar's select inside `testId`, with whether it is cut. */
const selectLabel = (driver, testId) =>
  read(
    driver,
    `const e = document.querySelector('[data-testid="' + args.testId + '"] .select__label');
     return e ? { text: e.textContent.trim(), cut: e.scrollWidth > e.clientWidth } : null;`,
    { testId },
  );
const frame = (driver) => inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');

const languages = {
  en: { oldest: '17y ago', months: '12mo ago', author: 'Anyone', date: 'Any date', commands: 'commands' },
  es: { oldest: 'hace 17 años', months: 'hace 12 meses', author: 'Cualquier autor', date: 'Cualquier fecha', commands: 'comandos' },
};

describe('the graph in both languages', () => {
  let driver;
  let fixture;

  before(() => {
    fixture = makeFixture();
  });
  afterEach(async () => {
    await driver?.quit();
    driver = null;
  });
  after(() => {
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  for (const [locale, expected] of Object.entries(languages)) {
    test(`in ${locale} the ages and the filters show whole`, async () => {
      writeSettings({ locale });
      driver = await openSession();
      await openByDrop(driver, fixture.root);
      await eventually(() => textsIn(driver, '[data-testid="graph-row-date"]'), (dates) => dates.length === 7, 'the seven rows');
      await inPage(driver, 'await document.fonts.ready;');
      await frame(driver);

      const dates = await textsIn(driver, '[data-testid="graph-row-date"]');
      assert.deepEqual(
        dates.filter((date) => date.cut),
        [],
        `ages cut in ${locale}`,
      );
      const shown = dates.map((date) => date.text);
      assert.ok(shown.includes(expected.oldest) && shown.includes(expected.months), JSON.stringify(shown));

      const author = await selectLabel(driver, 'graph-author');
      const date = await selectLabel(driver, 'graph-date');
      assert.deepEqual([author, date], [
        { text: expected.author, cut: false },
        { text: expected.date, cut: false },
      ]);
      fs.writeFileSync(path.join(shotsFolder(), `languages-graph-${locale}.png`), await driver.takeScreenshot(), 'base64');

      // Every choice of the scope and date selects, as the filter bar shows it once chosen.
      const cut = [];
      for (const scope of ['current', 'all']) {
        await inPage(driver, 'window.__TALVORU_TEST__.graph.setScope({ kind: args.scope });', { scope });
        await frame(driver);
        const label = await selectLabel(driver, 'graph-scope');
        if (label.cut) cut.push(label.text);
      }
      for (const range of ['7d', '30d', '3m', '1y', 'any']) {
        await inPage(driver, 'window.__TALVORU_TEST__.graph.setDateRange(args.range);', { range });
        await frame(driver);
        const label = await selectLabel(driver, 'graph-date');
        if (label.cut) cut.push(label.text);
      }
      assert.deepEqual(cut, [], `filter texts cut in ${locale}`);

      const hints = await read(driver, `return document.querySelector('[data-testid="status-hints"]')?.textContent.replace(/\\s+/g, ' ').trim() ?? '';`);
      assert.ok(hints.endsWith(expected.commands), hints);
    });
  }
});

describe('the filter bar at the smallest window in both languages', () => {
  let driver;
  let fixture;

  before(() => {
    fixture = makeFixture();
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (fixture) fs.rmSync(fixture.folder, { recursive: true, force: true });
  });

  /** The bar's height, the row's fades and scroll, the focused control, and where the path button and the chips lie against the row. */
  const barState = () =>
    read(
      driver,
      `const bar = document.querySelector('[data-testid="filter-bar"]');
       const row = document.querySelector('[data-testid="filter-bar-row"]');
       const style = row ? getComputedStyle(row) : null;
       const box = (row ?? bar).getBoundingClientRect();
       const place = (testId) => {
         const element = document.querySelector('[data-testid="' + testId + '"]');
         const rect = element.getBoundingClientRect();
         const text = element.textContent.replace(/\\s+/g, ' ').trim();
         const cut = [element, ...element.querySelectorAll('*')].some((e) => getComputedStyle(e).overflowX !== 'visible' && e.scrollWidth > e.clientWidth + 1);
         return { text, cut, beyond: rect.right > box.right + 1, before: rect.left < box.left - 1, clearOfFades: rect.left >= box.left + 23 && rect.right <= box.right - 23 };
       };
       return {
         height: Math.round(bar.getBoundingClientRect().height),
         fadeStart: row?.dataset.fadeStart === 'true',
         fadeEnd: row?.dataset.fadeEnd === 'true',
         masked: style !== null && (style.webkitMaskImage || style.maskImage || 'none') !== 'none',
         atEnd: row !== null && row.scrollLeft + row.clientWidth >= row.scrollWidth - 1,
         path: place('graph-path'),
         diffBase: place('graph-diff-base'),
         rangeEnd: place('graph-range-end'),
         focused: document.activeElement?.dataset.testid ?? null,
       };`,
    );
  const settle = async () => {
    await inPage(driver, 'await document.fonts.ready;');
    await frame(driver);
  };
  const shot = (name) => driver.takeScreenshot().then((image) => fs.writeFileSync(path.join(shotsFolder(), name), image, 'base64'));
  const scrollRow = (to) => inPage(driver, 'const row = document.querySelector(\'[data-testid="filter-bar-row"]\'); if (row) row.scrollLeft = args.to === "end" ? row.scrollWidth : 0;', { to });

  test('filters and both chips keep one row that scrolls under faded edges, each control whole', async () => {
    writeSettings({ locale: 'en' });
    driver = await openSession();
    await driver.manage().window().setRect({ x: 0, y: 0, width: 1024, height: 700 });
    await eventually(() => read(driver, 'return [window.innerWidth, window.innerHeight];'), ([width, height]) => width === 1024 && height === 700, 'the window at 1024x700');
    await openByDrop(driver, fixture.root);
    await eventually(() => textsIn(driver, '[data-testid="graph-row-date"]'), (dates) => dates.length === 7, 'the seven rows');
    const [older, newer] = git(fixture.root, 'rev-list', '--max-count=2', '--skip=1', 'HEAD').trim().split('\n').reverse();
    await inPage(
      driver,
      `const { graph, review } = window.__TALVORU_TEST__;
       graph.setAuthor('Test Author');
       graph.setDateRange('1y');
       review.setDiffBase(args.older);
       review.setRangeEnd(args.newer);`,
      { older, newer },
    );
    await waitFor(driver, 'graph-range-end');
    const whole = { en: ['Path', 'Diff from', 'Range end'], es: ['Ruta', 'Diff desde', 'Fin del rango'] };

    for (const locale of ['en', 'es']) {
      await inPage(driver, 'await window.__TALVORU_TEST__.locale(args.locale);', { locale });
      await eventually(() => read(driver, 'return document.documentElement.lang;'), (lang) => lang === locale, `the page in ${locale}`);
      await inPage(driver, 'document.activeElement?.blur();');
      await scrollRow('start');
      await settle();
      await shot(`languages-filter-bar-start-${locale}-1024.png`);

      // At the start: one row of 40 px, the path button and the chips beyond its right edge, which fades.
      const start = await barState();
      assert.equal(start.height, 40, `${locale}: one row`);
      assert.deepEqual(
        { fadeStart: start.fadeStart, fadeEnd: start.fadeEnd, masked: start.masked, pathBeyond: start.path.beyond, rangeEndBeyond: start.rangeEnd.beyond },
        { fadeStart: false, fadeEnd: true, masked: true, pathBeyond: true, rangeEndBeyond: true },
        `${locale}: the right edge fades over what lies beyond`,
      );

      // A vertical wheel turn over the row scrolls it sideways.
      const wheeled = await read(
        driver,
        `const row = document.querySelector('[data-testid="filter-bar-row"]');
         row.dispatchEvent(new WheelEvent('wheel', { deltaY: 60, bubbles: true, cancelable: true }));
         return row.scrollLeft;`,
      );
      assert.ok(wheeled >= 59, `${locale}: the wheel scrolled the row to ${wheeled}`);

      // Scrolled to the end: both chips whole in view, the left edge fades.
      await scrollRow('end');
      await settle();
      await shot(`languages-filter-bar-end-${locale}-1024.png`);
      const end = await barState();
      assert.deepEqual(
        { fadeStart: end.fadeStart, fadeEnd: end.fadeEnd, masked: end.masked, atEnd: end.atEnd },
        { fadeStart: true, fadeEnd: false, masked: true, atEnd: true },
        `${locale}: the left edge fades at the end`,
      );
      for (const [at, shown] of [end.diffBase, end.rangeEnd].entries()) {
        assert.ok(shown.text.startsWith(whole[locale][at + 1]) && !shown.cut && !shown.beyond && !shown.before, `${locale}: ${JSON.stringify(shown)} whole in view`);
      }

      // Back at the start, Tab from the search field reaches the path button and scrolls it clear of the fades.
      await scrollRow('start');
      await driver.findElement(byTestId('graph-search')).click();
      for (let tabs = 0; tabs < 8 && (await barState()).focused !== 'graph-path'; tabs += 1) await driver.actions().sendKeys(Key.TAB).perform();
      await settle();
      const tabbed = await barState();
      assert.equal(tabbed.focused, 'graph-path', `${locale}: Tab reaches the path button`);
      assert.ok(tabbed.path.clearOfFades && !tabbed.path.cut && tabbed.fadeStart, `${locale}: the focused path button scrolled into view, clear of the fades: ${JSON.stringify(tabbed)}`);
      assert.equal(tabbed.path.text, whole[locale][0]);
      await shot(`languages-filter-bar-tab-${locale}-1024.png`);
    }
  });
});

const here = path.dirname(fileURLToPath(import.meta.url));
const localesFolder = path.resolve(here, '../../frontend/src/i18n/locales');

/** Every message of a language's catalogue by its key path, read from the catalogue's sources. */
function catalogue(locale) {
  const messages = new Map();
  const walk = (tree, prefix) => {
    for (const [name, value] of Object.entries(tree)) {
      if (typeof value === 'string') messages.set(prefix + name, value);
      else walk(value, `${prefix}${name}.`);
    }
  };
  const folder = path.join(localesFolder, locale);
  for (const file of fs.readdirSync(folder).sort()) {
    // Each section is one object literal: `export const name[: Type] = { ... };`.
    const body = fs
      .readFileSync(path.join(folder, file), 'utf8')
      .replace(/^import .*$/gm, '')
      .replace(/^export const \w+(?::[^=]+)?\s*=/m, 'return ');
    walk(new Function(body)(), `${path.basename(file, '.ts')}.`);
  }
  return messages;
}

/**
 * Each form of each message as a pattern of the text it shows, its placeholders
 * standing for any text; forms with fewer than two letters of their own (a bare
 * "{name}", "+{n}") say nothing of whether a text is the interface's.
 */
function messagePatterns(messages) {
  const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const patterns = new Set();
  for (const message of messages.values()) {
    for (const form of message.replace(/\{'@'\}/g, '@').split(' | ')) {
      const literals = form.replace(/\s+/g, ' ').trim().split(/\{\w+\}/);
      if (literals.join('').replace(/[^\p{L}]/gu, '').length < 2) continue;
      patterns.add(literals.map(escape).join('.+?'));
    }
  }
  return [...patterns];
}

/**
 * Runs in the page: every element that shows a catalogue text (its own text, or one part of it
 * between " · ") or any text in a cell of a table or list, and is drawn, with that text pushed past
 * its own box, past a box that clips it or past the window ("cut"), or broken over two lines where it
 * is a label ("wraps"); every empty field whose placeholder is wider than its room; and every commit
 * subject of the graph narrower than `subjectMin` ("squeezed"). A cell keeps to its column: its text
 * may be cut when hovering it shows the whole text, from a tooltip or, for a commit's subject, from
 * the commit's hover card.
 */
function findCutTexts({ patterns, subjectMin }) {
  const label = new RegExp(`^(?:${patterns.join('|')})$`, 's');
  const lists = '[role="listbox"], [role="grid"], [role="tree"], [role="list"], [role="group"], ul, ol, table';
  const shownOnHover = (element, text) => {
    if (element.matches('[data-testid="graph-row-message"]')) return true;
    const tip = element.closest('[data-tooltip], [title]');
    if (tip === null || !(tip.dataset.tooltip ?? tip.title).includes(text)) return false;
    // A tooltip asked for only while its own box cuts the text shows nothing when an outer box cuts it.
    if (tip.hasAttribute('data-tooltip-cut') && tip.scrollWidth <= tip.clientWidth) return false;
    // And the pointer must reach it: some of it lies inside every box that clips it.
    let { left, right } = tip.getBoundingClientRect();
    for (let at = tip.parentElement; at && at !== document.documentElement; at = at.parentElement) {
      if (getComputedStyle(at).overflowX === 'visible') continue;
      const box = at.getBoundingClientRect();
      [left, right] = [Math.max(left, box.left), Math.min(right, box.right)];
    }
    return right - left >= 2;
  };
  const isInterfaceText = (text) => label.test(text) || text.split(/\s+·\s+/).some((part) => label.test(part));
  // Where a text is a label: a control, a header, a tab, a menu item or an option; elsewhere a
  // short text without a sentence's end is one too.
  const labelPlaces =
    'button, a, legend, summary, th, header, h1, h2, h3, h4, h5, h6, [role="button"], [role="tab"], [role^="menuitem"], [role="option"], [role="columnheader"], [role="switch"], [role="heading"]';
  const isLabel = (element, text) => element.closest(labelPlaces) !== null || (text.length <= 40 && !/[.:?!]$/.test(text));
  const where = (element) => {
    const owner = element.closest('[data-testid]');
    const own = element.className && typeof element.className === 'string' ? `.${element.className.trim().split(/\s+/)[0]}` : '';
    return `${owner ? owner.dataset.testid : 'page'} ${element.tagName.toLowerCase()}${own}`;
  };
  const drawn = (element) => {
    if (element.closest('.sr-only, [aria-hidden="true"], [inert]')) return false;
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.display === 'none' || style.visibility !== 'visible' || Number(style.opacity) === 0) return false;
    }
    return element.getClientRects().length > 0;
  };
  const found = [];
  for (const element of document.body.querySelectorAll('*')) {
    if (element.closest('svg, script, style, template')) continue;
    const nodes = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE && node.data.trim() !== '');
    if (nodes.length === 0) continue;
    const text = nodes.map((node) => node.data).join('').replace(/\s+/g, ' ').trim();
    const inCell = element.closest(lists) !== null;
    if (!(inCell || isInterfaceText(text)) || !drawn(element)) continue;
    const lines = nodes.flatMap((node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return [...range.getClientRects()].filter((rect) => rect.width > 0);
    });
    if (lines.length === 0) continue;
    const left = Math.min(...lines.map((rect) => rect.left));
    const right = Math.max(...lines.map((rect) => rect.right));
    const style = getComputedStyle(element);
    let cut = style.overflowX !== 'visible' && element.scrollWidth > element.clientWidth + 1;
    // The text's extent as far as the boxes passed so far show it.
    let [from, to] = [left, right];
    // A cell of a grid bounds its text as a clipping box does: a text spilling over the next column is cut.
    const cell = element.closest('[role="gridcell"], [role="columnheader"], td, th');
    for (let at = element; at && at !== document.documentElement && !cut; at = at.parentElement) {
      if (at !== cell && getComputedStyle(at).overflowX === 'visible') continue;
      const box = at.getBoundingClientRect();
      const inner = box.left + at.clientLeft;
      if (at.dataset.testid === 'filter-bar-row') {
        // The filter bar's row scrolls sideways under faded edges: a text whole within its
        // content can be scrolled into view; beyond the row only the part in view counts.
        const start = inner - at.scrollLeft;
        cut = from < start - 1 || to > start + at.scrollWidth + 1;
        [from, to] = [Math.max(from, inner), Math.min(to, inner + at.clientWidth)];
        continue;
      }
      cut = from < inner - 1 || to > inner + at.clientWidth + 1;
    }
    cut ||= from < -1 || to > window.innerWidth + 1;
    if (cut) {
      if (!(inCell && shownOnHover(element, text))) found.push({ problem: 'cut', text, where: where(element), width: Math.round(right - left) });
      continue;
    }
    const tops = lines.map((rect) => rect.top);
    const height = Math.min(...lines.map((rect) => rect.height));
    if (Math.max(...tops) - Math.min(...tops) > height / 2 && isInterfaceText(text) && isLabel(element, text)) {
      found.push({ problem: 'wraps', text, where: where(element), width: Math.round(right - left) });
    }
  }
  for (const subject of document.querySelectorAll('[data-testid="graph-row-message"]')) {
    const width = subject.getBoundingClientRect().width;
    if (drawn(subject) && width < subjectMin) found.push({ problem: 'squeezed', text: subject.textContent.trim(), where: where(subject), width: Math.round(width) });
  }
  const measure = document.createElement('canvas').getContext('2d');
  for (const field of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (field.value !== '' || field.placeholder === '' || !drawn(field)) continue;
    const style = getComputedStyle(field);
    measure.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const needs = measure.measureText(field.placeholder).width;
    const room = field.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    if (needs > room + 0.5) found.push({ problem: 'placeholder cut', text: field.placeholder, where: where(field), width: Math.round(needs), room: Math.round(room) });
  }
  return found;
}

/**
 * A project folder of two clones of one remote. alpha: main ahead of and behind origin by a commit
 * eleven months old that carries four badges, a merged branch for the clean-up, an unmerged one to
 * compare with, two tags, a stash, a second remote, a linked worktree outside the folder, one
 * unstaged, one staged and one untracked file, and before its last commit one that adds, changes
 * and deletes one file each, with a test and a generated file. beta: a
 * merge stopped on one conflict. Beside the folder, solo: a repository of its own whose merge
 * stopped on one conflict, with a staged and an untracked file.
 */
function makeProject() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-languages-')));
  const remote = path.join(base, 'remote.git');
  git(base, 'init', '--quiet', '--bare', '--initial-branch=main', remote);
  const seed = path.join(base, 'seed');
  git(base, 'clone', '--quiet', remote, seed);
  identify(seed);
  fs.mkdirSync(path.join(seed, 'src'));
  fs.mkdirSync(path.join(seed, 'docs'));
  fs.writeFileSync(path.join(seed, 'docs/old.md'), 'old notes\n');
  fs.writeFileSync(path.join(seed, 'README.md'), 'first line\n');
  fs.writeFileSync(path.join(seed, 'src/app.js'), 'export const app = 1;\n');
  git(seed, 'add', '-A');
  git(seed, 'commit', '--quiet', '-m', 'Lay out the app');
  git(seed, 'push', '--quiet', 'origin', 'main');

  const folder = path.join(base, 'work');
  fs.mkdirSync(folder);
  const alpha = path.join(folder, 'alpha');
  const beta = path.join(folder, 'beta');
  for (const root of [alpha, beta]) {
    git(folder, 'clone', '--quiet', remote, root);
    identify(root);
  }

  git(alpha, 'switch', '--quiet', '-c', 'login');
  commitFile(alpha, 'src/login.js', 'export const login = 1;\n', 'Add the login form');
  git(alpha, 'switch', '--quiet', 'main');
  git(alpha, 'merge', '--quiet', '--no-ff', '-m', 'Merge the login form', 'login');
  git(alpha, 'switch', '--quiet', '-c', 'topic');
  commitFile(alpha, 'src/search.js', 'export const search = 1;\n', 'Sketch the search');
  git(alpha, 'switch', '--quiet', 'main');
  fs.mkdirSync(path.join(alpha, 'tests'));
  fs.mkdirSync(path.join(alpha, 'dist'));
  fs.writeFileSync(path.join(alpha, 'src/app.js'), 'export const app = 2;\n');
  fs.writeFileSync(path.join(alpha, 'src/menu.js'), 'export const menu = 1;\n');
  fs.writeFileSync(path.join(alpha, 'tests/app.test.js'), 'test();\n');
  fs.writeFileSync(path.join(alpha, 'dist/app.min.js'), 'a=1\n');
  fs.rmSync(path.join(alpha, 'docs/old.md'));
  git(alpha, 'add', '-A');
  git(alpha, 'commit', '--quiet', '-m', 'Rework the menu');
  git(alpha, 'push', '--quiet', 'origin', 'main');
  commitFile(alpha, 'README.md', 'first line\nsecond line\n', 'Note the second line');
  // One of the widest ages, on the row that will carry four badges.
  const elevenMonthsAgo = `${Math.floor(Date.now() / 1000) - 335 * 86_400} +0000`;
  execFileSync('git', ['commit', '--quiet', '--amend', '--no-edit', `--date=${elevenMonthsAgo}`], { cwd: alpha, env: { ...process.env, GIT_COMMITTER_DATE: elevenMonthsAgo } });
  git(seed, 'pull', '--quiet', '--ff-only');
  commitFile(seed, 'src/remote.js', 'export const remote = 1;\n', 'Add the remote side');
  git(seed, 'push', '--quiet', 'origin', 'main');
  git(alpha, 'fetch', '--quiet', 'origin');
  git(alpha, 'tag', 'v1.0');
  git(alpha, 'tag', 'v1.0.0-beta.2');
  git(alpha, 'remote', 'add', 'backup', remote);
  fs.writeFileSync(path.join(alpha, 'README.md'), 'a wider header\n');
  git(alpha, 'stash', 'push', '--quiet', '-m', 'Try a wider header');
  git(alpha, 'worktree', 'add', '--quiet', path.join(base, 'alpha-wt'), '-b', 'spare');
  fs.writeFileSync(path.join(alpha, 'src/app.js'), 'export const app = 3;\n');
  fs.writeFileSync(path.join(alpha, 'src/staged.js'), 'export const staged = 1;\n');
  git(alpha, 'add', 'src/staged.js');
  fs.writeFileSync(path.join(alpha, 'notes.txt'), 'notes\n');

  git(beta, 'switch', '--quiet', '-c', 'other');
  commitFile(beta, 'README.md', 'their line\n', 'Change the first line there');
  git(beta, 'switch', '--quiet', 'main');
  commitFile(beta, 'README.md', 'our line\n', 'Change the first line here');
  try {
    git(beta, 'merge', '--quiet', 'other');
  } catch {
    // The merge stops on the conflict, as it should.
  }
  const solo = path.join(base, 'solo');
  git(base, 'clone', '--quiet', remote, solo);
  identify(solo);
  git(solo, 'switch', '--quiet', '-c', 'other');
  commitFile(solo, 'README.md', 'their line\n', 'Change the first line there');
  commitFile(solo, 'src/other.js', 'export const other = 1;\n', 'Add the other side');
  git(solo, 'switch', '--quiet', 'main');
  commitFile(solo, 'README.md', 'our line\n', 'Change the first line here');
  try {
    git(solo, 'merge', '--quiet', 'other');
  } catch {
    // Stopped on README.md, with src/other.js staged.
  }
  fs.writeFileSync(path.join(solo, 'notes.txt'), 'notes\n');
  return { base, folder, alpha, beta, solo };
}

const sizes = [
  { width: 1440, height: 900 },
  { width: 1024, height: 700 },
];
const locales = ['en', 'es'];
// The least width of a commit's subject beside its badges and columns: a few letters of it.
const subjectMin = 40;

describe('every screen in both languages at both window sizes', () => {
  let driver;
  let project;
  let page;
  const patterns = {};
  const found = [];
  let shownSize = sizes[0];
  let shownLocale = 'en';

  before(async () => {
    for (const locale of locales) {
      patterns[locale] = messagePatterns(catalogue(locale));
    }
    project = makeProject();
    writeSettings({ locale: 'en' });
    driver = await openSession();
    page = pageValue(driver);
    await resize(sizes[0]);
  });
  after(async () => {
    await driver?.quit();
    writeSettings(null);
    if (project) fs.rmSync(project.base, { recursive: true, force: true });
  });

  async function settle() {
    await page('await document.fonts.ready; await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
    await sleep(150);
  }
  async function resize(size) {
    await driver.manage().window().setRect({ x: 0, y: 0, ...size });
    await eventually(() => page('return [window.innerWidth, window.innerHeight];'), ([width, height]) => width === size.width && height === size.height, `the window at ${size.width}x${size.height}`);
    shownSize = size;
  }
  async function showLocale(locale) {
    await page('await window.__TALVORU_TEST__.locale(args.locale);', { locale });
    await eventually(() => page('return document.documentElement.lang;'), (lang) => lang === locale, `the page in ${locale}`);
    shownLocale = locale;
  }

  /** Looks at what the window shows in each language at each size, starting from the language and size it has. */
  async function survey(screen) {
    const otherSize = sizes.find((size) => size !== shownSize);
    const otherLocale = locales.find((locale) => locale !== shownLocale);
    const steps = [
      [shownSize, shownLocale],
      [shownSize, otherLocale],
      [otherSize, otherLocale],
      [otherSize, shownLocale],
    ];
    for (const [size, locale] of steps) {
      if (size !== shownSize) await resize(size);
      if (locale !== shownLocale) await showLocale(locale);
      await settle();
      const cut = await page(`return (${findCutTexts})(args);`, { patterns: patterns[locale], subjectMin });
      for (const each of cut) found.push({ screen, locale, size: `${size.width}x${size.height}`, ...each });
      const name = `languages-${screen.replace(/\W+/g, '-')}-${locale}-${size.width}.png`;
      fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
    }
  }

  /** The window at `size` in `locale`. */
  async function show(size, locale) {
    if (size !== shownSize) await resize(size);
    if (locale !== shownLocale) await showLocale(locale);
    await settle();
  }
  const texts = (css) => page('return [...document.querySelectorAll(args.css)].map((e) => e.textContent.replace(/\\s+/g, " ").trim());', { css });
  const command = (id) => page('window.__TALVORU_TEST__.command(args.id);', { id });
  const press = async (...keys) => driver.actions().sendKeys(...keys).perform();
  async function close(testId) {
    await press(Key.ESCAPE);
    await gone(driver, testId);
  }

  test('no text is cut, no label wraps, no placeholder is cut', async () => {
    await page('await window.__TALVORU_TEST__.projects.openFolder(args.folder);', { folder: project.folder });
    await eventually(() => page('return window.__TALVORU_TEST__.projects.activeMembers.length;'), (members) => members >= 2, 'the folder scanned', 20_000);
    await command('show-project-overview');
    await eventually(() => page('return document.querySelectorAll(\'[data-testid="member-row"]\').length;'), (rows) => rows >= 2, 'the overview rows', 20_000);
    await eventually(
      () => page('return [...document.querySelectorAll(\'[data-testid="ahead-count"]\')].length;'),
      (counts) => counts >= 2,
      'the overview read',
      20_000,
    );
    await survey('project overview');
    await show(sizes[0], 'es');
    assert.deepEqual(await texts('[data-testid^="bulk-"]'), ['Traer todos', 'Integrar todos', 'Enviar todos', 'Cambiar de rama…', 'Nueva rama…']);
    assert.ok((await texts('[role="columnheader"]')).includes('Traído'));

    await driver.findElement(byTestId('bulk-pull')).click();
    await waitFor(driver, 'bulk-dialog');
    await survey('bulk pull dialog');
    await close('bulk-dialog');

    await page('await window.__TALVORU_TEST__.projects.show(args.root);', { root: project.alpha });
    await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows >= 6, 'the graph of alpha', 20_000);
    await survey('graph');

    await openContextMenu(driver, '[data-testid="commit-rows"] [data-ref="refs/heads/topic"]', 'ref-menu', 'the badge of topic');
    await survey('branch menu');
    await close('ref-menu');
    await openContextMenu(driver, '[data-testid="commit-rows"] [role="option"]', 'commit-menu', 'the first commit');
    await survey('commit menu');
    await close('commit-menu');

    const [older, newer] = git(project.alpha, 'rev-list', '--max-count=2', '--skip=1', 'main').trim().split('\n').reverse();
    await page(
      `const { graph, review } = window.__TALVORU_TEST__;
       graph.setAuthor('Test Author');
       graph.setPath('src');
       review.setDiffBase(args.older);
       review.setRangeEnd(args.newer);`,
      { older, newer },
    );
    await waitFor(driver, 'graph-range-end');
    await survey('graph with filters and both chips');
    await page(
      `const { graph, review } = window.__TALVORU_TEST__;
       review.setDiffBase(null);
       review.setRangeEnd(null);
       graph.clear();`,
    );

    await command('changes-focus');
    await waitFor(driver, 'changes-discard-all');
    await survey('changes');
    await show(sizes[0], 'es');
    assert.match((await texts('[data-testid="status-hints"]'))[0], /\bconfirmar$/);
    await driver.findElement(byTestId('changes-discard-all')).click();
    await waitFor(driver, 'discard-dialog');
    await survey('discard dialog');
    await close('discard-dialog');

    await command('graph-focus');
    await eventually(() => page('return window.__TALVORU_TEST__.graph.commits.length;'), (rows) => rows >= 6, 'the graph again', 20_000);
    const reworked = git(project.alpha, 'rev-parse', 'main~1').trim();
    await page(
      `const graph = window.__TALVORU_TEST__.graph;
       graph.select(graph.commits.heldRows().findIndex((row) => row.hash === args.hash));`,
      { hash: reworked },
    );
    await command('review-focus');
    await waitFor(driver, 'review-screen');
    await survey('review');
    await show(sizes[0], 'es');
    const rail = await texts('[data-testid="review-rail"] p');
    assert.ok(rail.includes('2 añadidos · 1 modificado · 1 eliminado') && rail.some((line) => line.endsWith('· 1 prueba tocada')), rail.join('\n'));

    await command('stashes');
    await waitFor(driver, 'stash-sheet');
    await survey('stash sheet');
    await close('stash-sheet');

    await command('remotes');
    await waitFor(driver, 'remotes-sheet');
    await survey('remotes sheet');
    await close('remotes-sheet');

    await command('show-worktrees');
    await waitFor(driver, 'worktrees-screen');
    await survey('worktrees');

    await command('compare-with');
    await waitFor(driver, 'picker');
    await survey('picker');
    await driver.findElement(byTestId('picker-input')).sendKeys('topic');
    await eventually(() => page('return document.querySelector(\'[data-testid="picker-row"]\')?.textContent ?? "";'), (row) => row.includes('topic'), 'topic offered');
    await press(Key.ENTER);
    await waitFor(driver, 'view-compare');
    await survey('compare');

    await command('clean-up-branches');
    await waitFor(driver, 'cleanup-dialog');
    await eventually(() => page('return document.querySelector(\'[data-testid="cleanup-dialog"]\')?.textContent ?? "";'), (text) => text.includes('login'), 'the clean-up list', 20_000);
    await survey('clean-up');
    await close('cleanup-dialog');

    await command('settings');
    await waitFor(driver, 'settings-page');
    await survey('settings');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await waitFor(driver, 'palette');
    await survey('palette');
    await close('palette');

    await page('await window.__TALVORU_TEST__.projects.show(args.root);', { root: project.beta });
    await command('changes-focus');
    await waitFor(driver, 'in-progress-banner');
    await survey('merge in progress');

    await openByDrop(driver, project.solo);
    await command('changes-focus');
    await waitFor(driver, 'in-progress-banner');
    await survey('repository changes with a merge in progress');
    await show(sizes[0], 'es');
    assert.deepEqual(await texts('[data-testid="status-changes"]'), ['Sigue en curso la fusión · 1 conflicto']);

    await command('go-to-projects');
    await waitFor(driver, 'home-screen');
    await survey('home');

    const lines = found.map((each) => `${each.screen} ${each.locale} ${each.size}: ${each.problem} "${each.text}" at ${each.where} (${each.width}${each.room === undefined ? '' : ` of ${each.room}`} px)`);
    assert.deepEqual(lines, [], `texts that do not fit:\n${lines.join('\n')}`);
  });
});
