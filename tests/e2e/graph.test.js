// The graph screen in the real window: rows and lanes against the back end's
// walk, paging through a 200,000-commit history, a branch moved by git outside
// the program, filters against git log, and a commit's details and files.
// Figures (first rows, frame times while scrolling) are printed, not asserted.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { binary, inPage, openSession } from './session.js';
import { byTestId, eventually, shotsFolder, writeSettings } from './support.js';
import { largeHistory } from './history.js';

const invokeBinary = path.resolve(path.dirname(binary), '../tools/invoke/talvoru-invoke');
const rowHeight = 28;

function git(cwd, args, env = {}) {
  return execFileSync('git', args, { cwd, encoding: 'utf8', env: { ...process.env, ...env }, maxBuffer: 1 << 28 }).trim();
}
const lines = (text) => (text === '' ? [] : text.split('\n'));

/** What the back end's walk answers for the first page, as talvoru-invoke prints it. */
function backEndWalk(repo, maxPages = 1) {
  const out = execFileSync(invokeBinary, ['walk_commits', JSON.stringify({ repo, scope: { kind: 'all' }, options: { pageSize: 500, order: 'lazy' }, maxPages })], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  return lines(out.trim())
    .map((line) => JSON.parse(line))
    .filter((message) => message.kind === 'page')
    .flatMap((message) => message.data.commits);
}

/**
 * main with work by two authors, a topic branch merged back, a side branch
 * left open and a tag; the dates differ per commit so the order is git's.
 */
function makeFixture() {
  const base = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-e2e-graph-')));
  const repo = path.join(base, 'shop');
  fs.mkdirSync(repo);
  let clock = Date.parse('2024-03-01T10:00:00Z') / 1000;
  const people = { ana: ['Ana Ruiz', 'ana@example.com'], bo: ['Bo Chen', 'bo@example.com'] };
  const commit = (who, message, files) => {
    clock += 3600;
    for (const [file, text] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(repo, file)), { recursive: true });
      fs.writeFileSync(path.join(repo, file), text);
    }
    git(repo, ['add', '-A']);
    const [name, email] = people[who];
    const date = `${clock} +0000`;
    git(repo, ['commit', '--quiet', '-m', message], {
      GIT_AUTHOR_NAME: name,
      GIT_AUTHOR_EMAIL: email,
      GIT_AUTHOR_DATE: date,
      GIT_COMMITTER_DATE: date,
    });
  };
  git(repo, ['init', '--quiet', '--initial-branch=main']);
  commit('ana', 'Start the shop', { 'README.md': 'shop\n' });
  commit('bo', 'Add the cart parser', { 'src/cart.js': 'parse\n', 'docs/cart.md': 'cart\n' });
  git(repo, ['switch', '--quiet', '-c', 'topic']);
  commit('ana', 'Topic: checkout form', { 'src/checkout.js': 'form\n' });
  commit('bo', 'Topic: parser fix for totals', { 'src/cart.js': 'parse totals\n' });
  git(repo, ['switch', '--quiet', 'main']);
  commit('ana', 'Docs for payments', { 'docs/pay.md': 'pay\n' });
  clock += 3600;
  git(repo, ['merge', '--quiet', '--no-ff', '-m', 'Merge topic', 'topic'], { GIT_AUTHOR_DATE: `${clock} +0000`, GIT_COMMITTER_DATE: `${clock} +0000` });
  git(repo, ['switch', '--quiet', '-c', 'side']);
  commit('bo', 'Side: try a new parser', { 'src/parser.js': 'new\n' });
  git(repo, ['switch', '--quiet', 'main']);
  commit('ana', 'Release notes', { 'docs/release.md': 'notes\n', 'src/version.js': '1\n' });
  git(repo, ['tag', 'v1.0']);
  return { base, repo };
}

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  const file = path.join(shotsFolder(), name);
  fs.writeFileSync(file, await driver.takeScreenshot(), 'base64');
  return file;
}

const value = async (driver, body, args) => {
  const result = await inPage(driver, body, args);
  if (!result.ok) throw new Error(`in page: ${result.error}`);
  return result.value;
};

/** The rendered rows in list order: index, hash, subject. */
const shownRows = (driver) =>
  value(driver, `
    return [...document.querySelectorAll('[data-testid="commit-rows"] [data-hash]')]
      .map((row) => ({ index: Number(row.dataset.index), hash: row.dataset.hash, subject: row.querySelector('[data-testid="graph-row-message"]').textContent }))
      .sort((a, b) => a.index - b.index);`);

/** Each row's lane as drawn: the lanes with a dot of their colour on the row's centre line. */
const paintedLanes = (driver, count) =>
  value(driver, `
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const probe = document.body.appendChild(document.createElement('span'));
    const rgb = (css) => { probe.style.color = css; return getComputedStyle(probe).color; };
    const root = getComputedStyle(document.documentElement);
    const colours = Array.from({ length: 8 }, (_, i) => rgb(root.getPropertyValue('--lane-' + (i + 1)).trim()));
    probe.remove();
    // Where the dots are within the list's rows, whatever block of lanes draws them.
    const rows = document.querySelector('[data-testid="commit-rows"] > div').getBoundingClientRect();
    const out = Array.from({ length: args.count }, () => []);
    for (const dot of document.querySelectorAll('[data-testid="commit-rows"] [data-testid="graph-canvas"] circle')) {
      const box = dot.getBoundingClientRect();
      const x = box.left + box.width / 2 - rows.left;
      const y = box.top + box.height / 2 - rows.top;
      const index = Math.floor(y / ${rowHeight});
      const lane = (x - 12) / 16;
      const centred = Math.abs(y - (index * ${rowHeight} + ${rowHeight / 2})) < 1 && Math.abs(lane - Math.round(lane)) < 0.1;
      if (index < args.count && centred && getComputedStyle(dot).fill === colours[Math.round(lane) % 8]) out[index].push(Math.round(lane));
    }
    return out.map((lanes) => lanes.sort((a, b) => a - b));`, { count });

/** What the walk of the graph store holds now. */
const history = (driver) =>
  value(driver, `
    const graph = window.__TALVORU_TEST__.graph;
    return { rows: graph.commits.length, first: graph.commits.at(0)?.hash ?? null, version: graph.walkVersion, nextIndex: graph.walk?.nextIndex ?? null, selected: graph.selectedCommit?.hash ?? null, filtered: graph.rowsFilter !== undefined };`);

async function openRepository(driver, repo) {
  await value(driver, 'await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo });
  await eventually(() => shownRows(driver), (rows) => rows.length > 0, `the graph of ${repo}`, 30_000);
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

describe('the graph screen', () => {
  let driver;
  let fixture;

  before(async () => {
    fixture = makeFixture();
    writeSettings({ theme: 'dark' });
    driver = await openSession();
  });
  after(async () => {
    await driver?.quit();
    if (fixture) fs.rmSync(fixture.base, { recursive: true, force: true });
  });

  test('the first rows and their lanes are those of the back end walk', async () => {
    await openRepository(driver, fixture.repo);
    const walked = backEndWalk(fixture.repo);
    const rows = await eventually(() => shownRows(driver), (list) => list.length === walked.length, 'all rows');
    assert.deepEqual(rows.map((row) => row.hash), walked.map((commit) => commit.hash));
    assert.deepEqual(rows.map((row) => row.subject), walked.map((commit) => commit.subject));
    assert.ok(new Set(walked.map((commit) => commit.lane)).size > 1, 'the fixture has more than one lane');
    const expectedLanes = walked.map((commit) => [commit.lane]);
    const painted = await eventually(() => paintedLanes(driver, walked.length), (now) => JSON.stringify(now) === JSON.stringify(expectedLanes), 'the painted lanes').catch(async (error) => {
      await shot(driver, 'graph-canvas-failed.png');
      throw error;
    });
    assert.deepEqual(painted, expectedLanes);
    // The first row is selected and its details show.
    await eventually(() => value(driver, `return document.querySelector('[data-testid="commit-subject"]')?.textContent ?? null;`), (text) => text === walked[0].subject, 'the first commit in the detail panel');
    await shot(driver, 'graph-dark.png');
  });

  test('selecting a commit shows its details and the files git shows for it', async () => {
    const target = git(fixture.repo, ['rev-parse', 'topic']);
    await driver.findElement(By.css(`[data-hash="${target}"] [role="option"]`)).click();
    const expected = {
      subject: git(fixture.repo, ['show', '-s', '--format=%s', target]),
      author: git(fixture.repo, ['show', '-s', '--format=%an', target]),
      files: lines(git(fixture.repo, ['show', '--format=', '--name-only', target])).sort(),
      parents: lines(git(fixture.repo, ['show', '-s', '--format=%P', target]).replace(/ /g, '\n')),
    };
    const shown = await eventually(
      () => value(driver, `
        const panel = document.querySelector('[data-testid="detail-panel"]');
        return {
          subject: panel.querySelector('[data-testid="commit-subject"]')?.textContent ?? null,
          author: panel.querySelector('[data-testid="commit-author"]')?.textContent ?? null,
          files: [...panel.querySelectorAll('[data-testid="detail-files"] [data-path]')].map((row) => row.dataset.path).sort(),
          parents: [...panel.querySelectorAll('[data-testid="commit-parent"]')].map((link) => link.dataset.hash),
          count: panel.querySelector('[data-testid="detail-file-count"]')?.textContent ?? null,
        };`),
      (now) => now.subject === expected.subject && now.files.length === expected.files.length,
      'the details of topic',
    );
    assert.deepEqual({ subject: shown.subject, author: shown.author, files: shown.files, parents: shown.parents }, expected);
    assert.equal(shown.count, `${expected.files.length} file${expected.files.length === 1 ? '' : 's'}`);
    // A file of the list opens the review at that file.
    await driver.findElement(By.css(`[data-testid="detail-files"] [data-path="${expected.files[0]}"]`)).click();
    const pane = `[data-testid="review-diff"][data-path="${expected.files[0]}"]`;
    await eventually(() => value(driver, `return document.querySelector(args.pane) !== null;`, { pane }), Boolean, 'the review at the file');
    // Its rows are the lines git adds and removes for it in that commit.
    const shownLines = await eventually(
      () => value(driver, `return [...document.querySelectorAll(args.pane + ' [data-testid="diff-text"]')].map((cell) => cell.textContent);`, { pane }),
      (lines) => lines.length > 0,
      'the diff rows of the file',
    );
    const changed = git(fixture.repo, ['show', '--format=', 'topic', '--', expected.files[0]])
      .split('\n')
      .filter((line) => /^[+-]/.test(line) && !/^(\+\+\+|---) /.test(line))
      .map((line) => line.slice(1));
    for (const line of changed) assert.ok(shownLines.includes(line), `"${line}" is among the rows shown`);
    await shot(driver, 'graph-review-file.png');
    await driver.findElement(byTestId('view-button-graph')).click();
    await eventually(() => shownRows(driver), (list) => list.length > 0, 'the graph again');
  });

  test('a branch moved by git outside the program reloads the graph and keeps the selection', async () => {
    const selected = git(fixture.repo, ['rev-parse', 'topic']);
    const before = await history(driver);
    assert.equal(before.selected, selected);
    // One ref moves: a commit made on side without touching the work tree.
    const dates = { GIT_AUTHOR_DATE: '1800000000 +0000', GIT_COMMITTER_DATE: '1800000000 +0000' };
    const made = git(fixture.repo, ['commit-tree', '-p', 'side', '-m', 'Side: parser made outside', 'side^{tree}'], dates);
    git(fixture.repo, ['update-ref', 'refs/heads/side', made]);
    const rows = await eventually(() => shownRows(driver), (list) => list[0]?.subject === 'Side: parser made outside', 'the new commit on top', 15_000);
    assert.deepEqual(rows.map((row) => row.hash), backEndWalk(fixture.repo).map((commit) => commit.hash));
    // One reload, not one per refs read of the change.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal((await history(driver)).version, before.version + 1);
    const selectedNow = await value(driver, `return document.querySelector('[role="option"][aria-selected="true"]')?.closest('[data-hash]')?.dataset.hash ?? null;`);
    assert.equal(selectedNow, selected);
  });

  test('filters by text, author and path give the rows git gives, with the count', async () => {
    const total = Number(git(fixture.repo, ['rev-list', '--count', '--all']));
    const search = { sendKeys: async (...keys) => (await driver.findElement(byTestId('graph-search'))).sendKeys(...keys) };
    const filtered = async (expected, what) => {
      const rows = await eventually(
        () => shownRows(driver),
        (list) => JSON.stringify(list.map((row) => row.hash).sort()) === JSON.stringify([...expected].sort()),
        what,
      );
      const count = await eventually(() => value(driver, `return document.querySelector('[data-testid="graph-count"]')?.textContent ?? null;`), (text) => text === `${expected.length} of ${total} commits`, `${what}: the count`);
      return { rows, count };
    };

    await search.sendKeys('PARSER');
    await filtered(lines(git(fixture.repo, ['log', '--all', '-i', '--grep=parser', '--format=%H'])), 'text "PARSER"');
    await search.sendKeys(...Array(6).fill(Key.BACK_SPACE));
    await eventually(() => value(driver, `return document.querySelector('[data-testid="graph-count"]') === null;`), Boolean, 'the text filter cleared');

    try {
      await driver.findElement(By.css('[data-testid="graph-author"] button')).click();
      await driver.findElement(By.css(`[data-testid="option"][data-value="Bo Chen"]`)).click();
    } catch (error) {
      await shot(driver, 'graph-author-failed.png');
      throw error;
    }
    await filtered(lines(git(fixture.repo, ['log', '--all', '--author=Bo Chen', '--format=%H'])), 'author Bo Chen');

    await driver.findElement(byTestId('graph-path')).click();
    const field = await driver.findElement(byTestId('path-popover-input'));
    await field.sendKeys('src/', Key.ENTER);
    await filtered(lines(git(fixture.repo, ['log', '--all', '--author=Bo Chen', '--format=%H', '--', 'src'])), 'author Bo Chen and path src');
    assert.equal(await value(driver, `return document.querySelector('[data-testid="graph-path"]').textContent.trim();`), 'src');

    // A filter that leaves nothing shows the empty state; Clear filters brings the history back.
    await search.sendKeys('no such words anywhere');
    await eventually(() => value(driver, `return document.querySelector('[data-testid="graph-empty"]')?.textContent ?? null;`), (text) => text?.includes('No commits match these filters.'), 'the empty state');
    await driver.findElement(byTestId('graph-empty-clear')).click();
    await eventually(() => shownRows(driver), (list) => list.length === total, 'all rows again');
  });

  test('the working-tree row shows the changes git reports, follows them and opens the changes screen', async () => {
    const row = () =>
      value(driver, `
        const row = document.querySelector('[data-testid="working-tree-row"]');
        if (!row) return null;
        const icon = row.querySelector('[data-testid="working-tree-icon"]').getBoundingClientRect();
        const lanes = document.querySelector('[data-testid="graph-canvas"]').getBoundingClientRect();
        return {
          texts: [...row.querySelectorAll('[data-testid="working-tree-text"], [data-testid="working-tree-count"]')].map((span) => span.textContent),
          iconX: icon.left + icon.width / 2 - lanes.left,
          focused: document.activeElement === row,
        };`);
    const laneX = (lane) => 12 + Math.min(lane, 5) * 16;
    // HEAD on a branch that is not on the first lane, so the icon's place says something.
    git(fixture.repo, ['switch', '--quiet', 'topic']);
    const walked = backEndWalk(fixture.repo);
    const head = walked.find((commit) => commit.refs.includes('HEAD'));
    // The graph has read the move of HEAD once HEAD's row carries the label.
    await eventually(
      () => value(driver, `return window.__TALVORU_TEST__.graph.headRow?.hash ?? null;`),
      (hash) => hash === head.hash,
      'the graph after the switch',
      15_000,
    );
    assert.notEqual(head.lane, 0, 'topic is drawn beside the first lane');
    assert.equal(await row(), null, 'no row while the working tree is clean');

    // An unstaged edit, an untracked file and a staged edit, made outside the program.
    fs.writeFileSync(path.join(fixture.repo, 'src/cart.js'), 'parse totals and taxes\n');
    fs.writeFileSync(path.join(fixture.repo, 'notes.txt'), 'to do\n');
    fs.writeFileSync(path.join(fixture.repo, 'src/checkout.js'), 'form with address\n');
    git(fixture.repo, ['add', 'src/checkout.js']);
    const status = lines(git(fixture.repo, ['status', '--porcelain=v2']));
    const unstaged = status.filter((entry) => entry.startsWith('? ') || (/^[12] /.test(entry) && entry[3] !== '.')).length;
    const staged = status.filter((entry) => /^[12] /.test(entry) && entry[2] !== '.').length;
    assert.deepEqual([unstaged, staged], [2, 1]);
    const shown = await eventually(row, (now) => now?.texts.length === 3, 'the working-tree row', 15_000);
    assert.deepEqual(shown.texts, ['Uncommitted changes', `${unstaged} unstaged`, `${staged} staged`]);
    await eventually(row, (now) => Math.abs(now.iconX - laneX(head.lane)) <= 1, "the icon on HEAD's lane");
    await shot(driver, 'graph-working-tree.png');

    // A path filter draws every row on the first lane: the icon goes there too.
    await driver.findElement(byTestId('graph-path')).click();
    await (await driver.findElement(byTestId('path-popover-input'))).sendKeys('src/', Key.ENTER);
    await eventually(row, (now) => Math.abs(now.iconX - laneX(0)) <= 1, 'the icon on the first lane while filtered');
    await driver.findElement(byTestId('graph-clear-filters')).click();
    await eventually(row, (now) => Math.abs(now.iconX - laneX(head.lane)) <= 1, "the icon back on HEAD's lane");

    // Committed outside while the row has the focus: it goes, and the focus goes to the commit list.
    await value(driver, `document.querySelector('[data-testid="working-tree-row"]').focus();`);
    assert.equal((await row()).focused, true);
    git(fixture.repo, ['add', '-A']);
    git(fixture.repo, ['commit', '--quiet', '-m', 'Taxes and an address']);
    assert.equal(git(fixture.repo, ['status', '--porcelain=v2']), '');
    await eventually(row, (now) => now === null, 'the row gone after the commit', 15_000);
    const focus = await value(driver, `return document.activeElement?.closest('[data-testid="commit-rows"]') !== null;`);
    assert.equal(focus, true, 'the commit list has the focus');

    // Another edit brings it back; a click opens the changes screen.
    fs.writeFileSync(path.join(fixture.repo, 'README.md'), 'shop, open\n');
    const again = await eventually(row, (now) => now?.texts.length === 2, 'the row again', 15_000);
    assert.deepEqual(again.texts, ['Uncommitted changes', '1 unstaged']);
    await driver.findElement(byTestId('working-tree-row')).click();
    await eventually(() => value(driver, `return document.querySelector('[data-testid="changes-screen"]') !== null;`), Boolean, 'the changes screen');
    await driver.findElement(byTestId('view-button-graph')).click();
    await eventually(() => shownRows(driver), (list) => list.length > 0, 'the graph again');
  });

  test('Enter on a row opens the review of that commit, and the detail panel opens it too', async () => {
    const target = git(fixture.repo, ['log', '--all', '--format=%H', '--grep=Add the cart parser']);
    const files = lines(git(fixture.repo, ['show', '--format=', '--name-only', target])).sort();
    assert.ok(files.length > 1);
    const reviewFiles = () => value(driver, `return [...document.querySelectorAll('[data-testid="review-screen"] [data-review-file]')].map((row) => row.dataset.path).sort();`);
    const rowOf = () => driver.findElement(By.css(`[data-hash="${target}"] [role="option"]`));
    await (await rowOf()).click();
    await eventually(() => history(driver), (now) => now.selected === target, 'the commit selected');
    await (await rowOf()).sendKeys(Key.ENTER);
    const shown = await eventually(reviewFiles, (list) => list.length === files.length, 'the review of the commit');
    assert.deepEqual(shown, files);
    await shot(driver, 'graph-enter-review.png');
    await driver.findElement(byTestId('view-button-graph')).click();

    // The detail panel's Review button opens the same review.
    await (await eventually(() => driver.findElements(byTestId('detail-figures-review')), (list) => list.length === 1, 'the detail panel'))[0].click();
    assert.deepEqual(await eventually(reviewFiles, (list) => list.length === files.length, 'the review again'), files);
    await driver.findElement(byTestId('view-button-graph')).click();
    await eventually(() => shownRows(driver), (list) => list.length > 0, 'the graph again');
  });

  test('the light theme repaints the lanes in its colours', async () => {
    await value(driver, `document.documentElement.dataset.theme = 'light';`);
    const walked = backEndWalk(fixture.repo);
    const painted = await eventually(() => paintedLanes(driver, walked.length), (list) => list.every((lanes, i) => lanes[0] === walked[i].lane), 'lanes in light colours');
    assert.equal(painted.length, walked.length);
    await shot(driver, 'graph-light.png');
    await value(driver, `document.documentElement.dataset.theme = 'dark';`);
  });

  test('a "+N" label lies over the lanes, so a lane passing through it strikes none of its "+"', async () => {
    // Eight branches off one commit: the rows of the last two lie on lanes 6 and 7, which are not
    // drawn, while the lines of lanes 0 to 5 run past them down to the commit they share.
    const repo = path.join(fixture.base, 'lanes');
    fs.mkdirSync(repo);
    git(repo, ['init', '--quiet', '--initial-branch=main']);
    let clock = Date.parse('2024-05-01T10:00:00Z') / 1000;
    const commit = (message) => {
      clock += 60;
      const date = `${clock} +0000`;
      git(repo, ['commit', '--quiet', '--allow-empty', '-m', message], { GIT_AUTHOR_DATE: date, GIT_COMMITTER_DATE: date });
    };
    commit('base');
    for (let branch = 0; branch < 8; branch++) {
      git(repo, ['switch', '--quiet', '-c', `b${branch}`, 'main']);
      commit(`tip ${branch}`);
    }
    await openRepository(driver, repo);
    const labels = await eventually(
      () =>
        value(driver, `
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const list = document.querySelector('[data-testid="commit-rows"]');
          const svgs = [...list.querySelectorAll('[data-testid="graph-canvas"]')];
          const found = [];
          for (const element of list.querySelectorAll('*')) {
            if (element.children.length > 0 || !/^\\+\\d+$/.test(element.textContent.trim())) continue;
            const text = [...element.childNodes].find((node) => node.nodeType === Node.TEXT_NODE && node.data.includes('+'));
            const range = document.createRange();
            range.setStart(text, text.data.indexOf('+'));
            range.setEnd(text, text.data.indexOf('+') + 1);
            const plus = range.getBoundingClientRect();
            const y = plus.top + plus.height / 2;
            // Where along the "+"'s bar a lane's line is drawn, and what is painted topmost there.
            const inStroke = (x) =>
              svgs.some((svg) => {
                const box = svg.getBoundingClientRect();
                return [...svg.querySelectorAll('path')].some((path) => path.isPointInStroke(new DOMPoint(x - box.left, y - box.top)));
              });
            let x = plus.left + plus.width / 2;
            let struck = false;
            for (let at = plus.left + 0.5; at < plus.right && !struck; at += 0.5) if (inStroke(at)) [x, struck] = [at, true];
            // Hit testing finds what is painted topmost; the lanes and the labels take no pointer otherwise.
            for (const each of [...svgs, element]) each.style.pointerEvents = 'visiblePainted';
            const top = document.elementFromPoint(x, y);
            for (const each of [...svgs, element]) each.style.pointerEvents = '';
            found.push({ label: element.textContent.trim(), struck, onTop: top === element });
          }
          return found;`),
      (found) => found.length >= 2,
      'the "+N" labels of lanes 6 and 7',
    );
    await shot(driver, 'graph-overflow-labels.png');
    assert.ok(labels.some((label) => label.struck), `a lane runs through a "+": ${JSON.stringify(labels)}`);
    assert.deepEqual(labels.filter((label) => !label.onTop), [], 'every label is painted over the lanes');
    await openRepository(driver, fixture.repo);
  });
});

describe('the graph of a 200,000-commit history', () => {
  let driver;
  let repo;

  before(async () => {
    const started = Date.now();
    repo = largeHistory(200_000);
    console.log(`e2e: the 200,000-commit history was ready in ${Date.now() - started} ms`);
    writeSettings({ theme: 'dark' });
    driver = await openSession();
    await driver.manage().setTimeouts({ script: 600_000, pageLoad: 30_000 });
  });
  after(async () => {
    await driver?.quit();
  });

  test('the first rows show soon after opening (figure printed)', async () => {
    const figure = await value(driver, `
      const repo = window.__TALVORU_TEST__.repo;
      const graph = window.__TALVORU_TEST__.graph;
      const started = performance.now();
      let opening = null;
      let ready = null;
      let firstPage = null;
      const note = () => {
        const now = performance.now() - started;
        if (opening === null && repo.state.kind === 'opening') opening = now;
        if (ready === null && repo.state.kind === 'ready') ready = now;
        if (firstPage === null && graph.commits.length > 0) firstPage = now;
      };
      const stopRepo = repo.$subscribe(note, { flush: 'sync' });
      const stopGraph = graph.$subscribe(note, { flush: 'sync' });
      const stop = () => {
        stopRepo();
        stopGraph();
      };
      const seen = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!document.querySelector('[data-testid="commit-rows"] [data-hash]')) return;
          observer.disconnect();
          resolve(performance.now() - started);
        });
        observer.observe(document.body, { subtree: true, childList: true });
      });
      void window.__TALVORU_TEST__.projects.openPath(args.repo);
      const shown = await seen;
      stop();
      return { shown, opening, ready, firstPage };`, { repo });
    const from = (at) => (at === null ? '?' : (at - figure.opening).toFixed(0));
    console.log(
      `e2e: first graph rows in the page ${from(figure.shown)} ms after the repository began opening ` +
        `(open_repository answered at ${from(figure.ready)} ms, first page in the store at ${from(figure.firstPage)} ms; ` +
        `${figure.opening.toFixed(0)} ms went to finding its project first; aim: 300 ms; load average ${os.loadavg()[0].toFixed(1)})`,
    );
    const rows = await shownRows(driver);
    const walked = backEndWalk(repo);
    assert.deepEqual(rows.map((row) => row.hash), walked.slice(0, rows.length).map((commit) => commit.hash));
    const expectedLanes = walked.slice(0, 20).map((commit) => (commit.lane < 6 ? [commit.lane] : []));
    const painted = await eventually(() => paintedLanes(driver, 20), (now) => JSON.stringify(now) === JSON.stringify(expectedLanes), 'the painted lanes');
    assert.deepEqual(painted, expectedLanes);
    await shot(driver, 'graph-large.png');
  });

  test('scrolling to row 10,000 pages in 4 pages at a time and never walks from the top again', async () => {
    const firstHash = (await shownRows(driver))[0].hash;
    const { frames, samples } = await value(driver, `
      const graph = window.__TALVORU_TEST__.graph;
      const samples = [];
      const sample = () => {
        const now = { rows: graph.commits.length, first: graph.commits.at(0)?.hash, version: graph.walkVersion, nextIndex: graph.walk?.nextIndex ?? null };
        const last = samples.at(-1);
        if (!last || Object.keys(now).some((key) => now[key] !== last[key])) samples.push(now);
      };
      const list = document.querySelector('[data-testid="commit-rows"]');
      const goal = 10_000 * ${rowHeight};
      // A steady speed in time (10 rows a 60 Hz frame), whatever the frame rate; the list holds it back until rows load.
      const speed = (10 * ${rowHeight}) / (1000 / 60);
      const gaps = [];
      let last = performance.now();
      const deadline = last + 300_000;
      await new Promise((resolve) => {
        const tick = (now) => {
          gaps.push(now - last);
          last = now;
          sample();
          if (list.scrollTop >= goal || now > deadline) return resolve();
          list.scrollTop = Math.min(goal, list.scrollTop + speed * gaps.at(-1));
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
      return { frames: gaps.slice(1), samples };`);
    console.log(`e2e: scrolling to row 10,000 while pages load: ${frames.length} frames, 95th percentile ${percentile(frames, 95).toFixed(1)} ms (load average ${os.loadavg()[0].toFixed(1)})`);
    const rows = await shownRows(driver);
    assert.ok(rows.some((row) => row.index >= 10_000), 'row 10,000 is on screen');
    // Rows only grow, 2,000 (10 instalments of 200) a request, and the first row and the history version never change.
    assert.ok(samples.every((now) => now.first === firstHash && now.version === samples[0].version), 'never walked from the top again');
    const counts = [...new Set(samples.map((now) => now.rows))];
    assert.deepEqual(counts, [...counts].sort((a, b) => a - b));
    assert.ok(counts.every((rows) => rows % 200 === 0), `rows come a page at a time: ${counts}`);
    const indices = [...new Set(samples.map((now) => now.nextIndex))];
    assert.deepEqual(indices.filter((index) => index % 10 === 0), [10, 20, 30, 40, 50, 60].slice(0, indices.filter((index) => index % 10 === 0).length));
    assert.ok((await history(driver)).rows >= 10_000);
    // The top of the list is what it was: nothing was walked from the top again.
    await value(driver, `document.querySelector('[data-testid="commit-rows"]').scrollTop = 0;`);
    await eventually(() => shownRows(driver), (list) => list[0]?.index === 0, 'the top again');
    assert.equal((await shownRows(driver))[0].hash, firstHash);
    // Instalments far behind the view were let go; going back to them reads them again, the same rows in the same places.
    const held = await value(driver, 'return window.__TALVORU_TEST__.graph.commits.heldCount;');
    assert.ok(held < (await history(driver)).rows, `far pages let go: ${held} rows held`);
    await value(driver, `document.querySelector('[data-testid="commit-rows"]').scrollTop = 5000 * ${rowHeight};`);
    const again = await eventually(() => shownRows(driver), (list) => list.some((row) => row.index >= 5000), 'row 5,000 read again');
    const walked = backEndWalk(repo, 11);
    assert.deepEqual(
      again.map((row) => [row.index, row.hash, row.subject]),
      again.map((row) => [row.index, walked[row.index].hash, walked[row.index].subject]),
    );
    await shot(driver, 'graph-large-read-again.png');
  });

  test('scrolling the loaded rows at a steady speed (figures printed)', async () => {
    // Frame gaps as the window paints them, and the page's own work per step
    // (scroll handler, render, style and layout, without the paint) measured
    // synchronously, so the share of the page can be told from the machine's.
    const { frames, work, script, idle } = await value(driver, `
      const list = document.querySelector('[data-testid="commit-rows"]');
      const step = 3 * ${rowHeight};
      const nextFrame = () => new Promise((r) => requestAnimationFrame(r));
      const idle = [];
      let last = await nextFrame();
      for (let i = 0; i < 60; i += 1) { const now = await nextFrame(); idle.push(now - last); last = now; }
      list.scrollTop = 0;
      const frames = [];
      last = await nextFrame();
      for (let i = 0; i < 600; i += 1) {
        list.scrollTop += step;
        const now = await nextFrame();
        frames.push(now - last);
        last = now;
      }
      const work = [];
      const script = [];
      list.scrollTop = 0;
      for (let i = 0; i < 600; i += 1) {
        const started = performance.now();
        list.scrollTop += step;
        list.dispatchEvent(new Event('scroll'));
        await Promise.resolve();
        await Promise.resolve();
        script.push(performance.now() - started);
        list.getBoundingClientRect();
        document.body.offsetHeight;
        work.push(performance.now() - started);
        if (i % 20 === 0) await nextFrame();
      }
      return { frames, work, script, idle };`);
    const within = (list, ms) => `${((list.filter((gap) => gap < ms).length / list.length) * 100).toFixed(0)}%`;
    console.log(
      `e2e: steady scroll of the 200,000-commit graph (3 rows a frame, ${frames.length} frames): frame gaps median ` +
        `${percentile(frames, 50).toFixed(1)} ms, 95th percentile ${percentile(frames, 95).toFixed(1)} ms, ${within(frames, 17)} within one 60 Hz refresh ` +
        `(aim: 95% under 16 ms); idle frame gaps median ${percentile(idle, 50).toFixed(1)} ms; the page's work per step ` +
        `median ${percentile(work, 50).toFixed(2)} ms, 95th percentile ${percentile(work, 95).toFixed(2)} ms, ${within(work, 16)} under 16 ms ` +
        `(of which script median ${percentile(script, 50).toFixed(2)} ms, 95th percentile ${percentile(script, 95).toFixed(2)} ms); load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
    );
    assert.equal(frames.length, 600);
  });
});

describe('a filter chosen far down a long history', () => {
  let driver;
  let repo;

  before(async () => {
    repo = largeHistory(10_000);
    writeSettings({ theme: 'dark' });
    driver = await openSession();
    await openRepository(driver, repo);
  });
  after(async () => {
    await driver?.quit();
  });

  test('choosing an author at row 2,000 shows the filtered list from its selected first row', async () => {
    const list = '[data-testid="commit-rows"]';
    const headAuthor = git(repo, ['log', '-1', '--format=%an', 'HEAD']);
    const others = ['Ana Ruiz', 'Bo Chen', 'Cai Lee', 'Dee Moss'].filter((name) => name !== headAuthor);
    // HEAD's author keeps the selected commit in the filtered rows; the others select their first row anew.
    for (const author of [headAuthor, others[0], headAuthor, others[1]]) {
      if ((await value(driver, 'return window.__TALVORU_TEST__.graph.filters.author;')) !== '') {
        await driver.findElement(byTestId('graph-clear-filters')).click();
      }
      await eventually(() => history(driver), (now) => !now.filtered && now.rows >= 2000 && now.selected !== null, 'the whole history again');
      await value(driver, `document.querySelector('${list}').scrollTop = 2000 * ${rowHeight};`);
      await eventually(() => shownRows(driver), (rows) => rows.some((row) => row.index >= 2000 && row.index < 2010), 'row 2,000 in view');
      await driver.findElement(By.css('[data-testid="graph-author"] button')).click();
      await driver.findElement(By.css(`[data-testid="option"][data-value="${author}"]`)).click();
      const expected = git(repo, ['log', '--all', `--author=${author}`, '--format=%H', '-1']);
      await eventually(() => history(driver), (now) => now.first === expected && now.selected !== null, `the rows of ${author}`);
      // The selected row is in view once the list settles, whichever way the selection came back.
      const seen = await eventually(
        () =>
          value(driver, `
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const box = document.querySelector('${list}').getBoundingClientRect();
            const index = window.__TALVORU_TEST__.graph.selectedIndex;
            const row = document.querySelector('${list} [data-index="' + index + '"]')?.getBoundingClientRect();
            return { index, scrollTop: document.querySelector('${list}').scrollTop, inView: !!row && row.top >= box.top && row.bottom <= box.bottom + 0.5 };`),
        (now) => now.inView,
        `the selected row of ${author} in view`,
        3000,
      ).catch(async (error) => {
        await shot(driver, 'graph-filter-far-failed.png');
        throw error;
      });
      assert.equal(seen.index, 0);
      if (author === others[0]) await shot(driver, 'graph-filter-far.png');
    }
  });

  test("choosing an author keeps that author's selected commit selected, past the filter's first page", async () => {
    const list = '[data-testid="commit-rows"]';
    const author = 'Cai Lee';
    const filtered = lines(git(repo, ['log', '--all', `--author=${author}`, '--format=%H']));
    // The 150th commit of the author comes in the filter's first instalment, the 250th after it.
    for (const nth of [150, 250]) {
      if ((await value(driver, 'return window.__TALVORU_TEST__.graph.filters.author;')) !== '') {
        await driver.findElement(byTestId('graph-clear-filters')).click();
      }
      await eventually(() => history(driver), (now) => !now.filtered && now.rows >= 2000 && now.selected !== null, 'the whole history again');
      // The nth commit of the author in the walk's order, selected by a click on its row.
      const index = await value(
        driver,
        `const graph = window.__TALVORU_TEST__.graph;
         let seen = 0;
         for (let i = 0; i < graph.commits.length; i += 1) if (graph.commits.at(i)?.author.name === args.author && ++seen === args.nth) return i;
         return -1;`,
        { author, nth },
      );
      assert.ok(index > 0, `the ${nth}th commit of ${author} is loaded`);
      await value(driver, `document.querySelector('${list}').scrollTop = (args.index - 5) * ${rowHeight};`, { index });
      await eventually(() => shownRows(driver), (rows) => rows.some((row) => row.index === index), `row ${index} in view`);
      await driver.findElement(By.css(`${list} [data-index="${index}"] [role="option"]`)).click();
      const aimed = (await history(driver)).selected;
      assert.equal(aimed, filtered[nth - 1], `row ${index} is the ${nth}th commit of ${author} as git log lists them`);

      await driver.findElement(By.css('[data-testid="graph-author"] button')).click();
      await driver.findElement(By.css(`[data-testid="option"][data-value="${author}"]`)).click();
      const now = await eventually(
        () =>
          value(driver, `
            const graph = window.__TALVORU_TEST__.graph;
            return { filtered: graph.rowsFilter?.author ?? null, first: graph.commits.at(0)?.hash ?? null, index: graph.selectedIndex, selected: graph.selectedCommit?.hash ?? null, streaming: graph.streaming };`),
        (state) => state.filtered === author && state.first === filtered[0] && state.selected !== null && !state.streaming,
        `the rows of ${author} with a selected row`,
        20_000,
      );
      await shot(driver, `graph-filter-keeps-${nth}.png`);
      assert.deepEqual([now.index, now.selected], [nth - 1, aimed], `the ${nth}th commit of ${author} stays selected`);
      // The kept row is shown where it is.
      await eventually(
        () =>
          value(driver, `
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const box = document.querySelector('${list}').getBoundingClientRect();
            const row = document.querySelector('${list} [data-index="' + args.index + '"]')?.getBoundingClientRect();
            return !!row && row.top >= box.top && row.bottom <= box.bottom + 0.5;`, { index: nth - 1 }),
        Boolean,
        `the ${nth}th row of ${author} in view`,
        3000,
      );
    }
  });
});
