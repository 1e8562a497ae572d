// The graph in English and in Spanish: every age of the date column and
// every text of the filter bar's selects shown whole, the author and date
// filters told apart, and one Spanish word for a command.
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { inPage, openSession } from './session.js';
import { eventually, fixtureRepository, git, openByDrop, shotsFolder, writeSettings } from './support.js';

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

/** Each text of `selector` with whether its box cuts it. */
const textsIn = (driver, selector) =>
  read(
    driver,
    `return [...document.querySelectorAll(args.selector)].map((e) => ({ text: e.textContent.trim(), cut: e.scrollWidth > e.clientWidth }));`,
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
