// The program updating itself from the About section, against an update
// server of the test's own on 127.0.0.1: a key pair made here, the manifest
// and package written by scripts/release.sh, and a copy of the test build in a
// temporary folder as the program that is updated (never build/app itself).
import { after, afterEach, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, inPage, openSession } from './session.js';
import { byTestId, eventually, shotsFolder } from './support.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const releaseScript = path.resolve(here, '../../scripts/release.sh');
const nextBinary = path.join(path.dirname(binary), 'talvoru-e2e-next');
const logFolder = path.join(process.env.XDG_STATE_HOME ?? path.join(os.homedir(), '.local/state'), 'dev.talvoru.app', 'logs');

const digest = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

/** A release gate: requests wait on it until the test opens it. */
function gate() {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  return { opened, open };
}

/** The update server: routes by path, every request recorded. */
async function startServer() {
  const routes = new Map();
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    const route = routes.get(request.url);
    if (!route) {
      response.writeHead(404).end();
      return;
    }
    void route(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { routes, asked, base, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A file answered in two halves: the second waits for `held` when given. */
const serveFile = (file, held) => async (response) => {
  const bytes = fs.readFileSync(file);
  response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
  const half = Math.floor(bytes.length / 2);
  response.write(bytes.subarray(0, half));
  if (held) await held.opened;
  response.end(bytes.subarray(half));
};

const serveText = (text, held) => async (response) => {
  if (held) await held.opened;
  response.writeHead(200, { 'Content-Type': 'application/json' }).end(text);
};

function makeKey(folder, name) {
  execFileSync('minisign', ['-G', '-W', '-p', path.join(folder, `${name}.pub`), '-s', path.join(folder, `${name}.key`)], { stdio: 'ignore' });
  return { secret: path.join(folder, `${name}.key`), pubkey: fs.readFileSync(path.join(folder, `${name}.pub`)).toString('base64') };
}

/** Signs `executable` as `version` with `key` into `out`; answers the manifest text and the package file. */
function release(key, executable, version, server, folder) {
  const out = fs.mkdtempSync(path.join(folder, 'release-'));
  execFileSync('bash', [releaseScript, executable, version, `${server.base}/pkg`, out], {
    env: { ...process.env, TALVORU_SIGNING_KEY: key.secret, TALVORU_RELEASE_NOTES: 'Test release' },
    stdio: 'ignore',
  });
  const manifest = fs.readFileSync(path.join(out, 'latest.json'), 'utf8');
  const pkg = path.join(out, `talvoru-${version}-linux-x86_64`);
  return { manifest, pkg, url: `/pkg/${path.basename(pkg)}` };
}

const nextVersion = (version) => {
  const [major, minor] = version.split('.').map(Number);
  return `${major}.${minor + 1}.0`;
};

async function shot(driver, name) {
  await inPage(driver, 'await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  fs.writeFileSync(path.join(shotsFolder(), name), await driver.takeScreenshot(), 'base64');
}

const updateStatus = async (driver) => (await driver.findElement(byTestId('settings-update-status'))).getText();
// The button's label through the DOM: WebKitWebDriver's visible-text reading
// answers '' for the label span of Button, which clips its text (overflow hidden).
const updateButton = async (driver) =>
  (await inPage(driver, `return document.querySelector('[data-testid="settings-update-button"]')?.textContent.trim() ?? null;`)).value;

const waitStatus = (driver, expected, what) =>
  eventually(() => updateStatus(driver), (text) => text === expected, what, 30_000);

/** The About section of the settings page, scrolled into the main view. */
async function openAbout(driver) {
  await driver.findElement(byTestId('view-button-settings')).click();
  await eventually(
    async () => (await driver.findElements(byTestId('settings-update-button'))).length,
    (n) => n === 1,
    'the About section',
  );
  await inPage(driver, `
    const main = document.querySelector('[data-testid="main-view"]');
    const box = document.querySelector('[data-testid="settings-update-button"]').getBoundingClientRect();
    const view = main.getBoundingClientRect();
    main.scrollTop += box.top - view.top - view.height * 0.5;`);
  // Progress of the download operation as the status bar gets it.
  await inPage(driver, `
    window.__progress = [];
    window.__TALVORU_TEST__.operations.$subscribe((_, state) => {
      const entry = state.operations.find((op) => op.label === 'downloadingUpdate');
      if (entry && entry.total !== undefined) window.__progress.push([entry.done, entry.total]);
    }, { flush: 'sync' });`);
}

async function press(driver) {
  await driver.findElement(byTestId('settings-update-button')).click();
}

describe('updates from the About section', () => {
  let server;
  let folder;
  let keys;
  let driver;
  let program;
  let current;

  before(async () => {
    assert.ok(fs.existsSync(nextBinary), `${nextBinary} is missing: scripts/e2e.sh builds it`);
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'talvoru-updates-'));
    keys = { good: makeKey(folder, 'good'), other: makeKey(folder, 'other') };
    server = await startServer();
  });
  after(async () => {
    await server?.close();
    fs.rmSync(folder, { recursive: true, force: true });
  });
  afterEach(async () => {
    await driver?.quit().catch(() => undefined);
    driver = null;
    server.routes.clear();
    server.asked.length = 0;
  });

  /** A fresh copy of the test build that asks our two endpoints and trusts `key`. */
  async function start(name, key = keys.good) {
    const programFolder = fs.mkdtempSync(path.join(folder, `${name}-`));
    program = path.join(programFolder, 'talvoru');
    fs.copyFileSync(binary, program);
    fs.chmodSync(program, 0o755);
    driver = await openSession({
      binary: program,
      args: [
        `--update-endpoint=${server.base}/first/latest.json`,
        `--update-endpoint=${server.base}/second/latest.json`,
        `--update-pubkey=${key.pubkey}`,
      ],
    });
    await openAbout(driver);
    current = (await inPage(driver, "return (await window.__TALVORU_IPC__.invoke('app_info', {})).version;")).value;
    // The first endpoint refuses; the second answers.
    server.routes.set('/first/latest.json', (response) => response.writeHead(503).end('down'));
  }

  test('the same version is up to date, after the first endpoint refused', async () => {
    await start('same');
    const held = gate();
    server.routes.set('/second/latest.json', serveText(release(keys.good, binary, current, server, folder).manifest, held));
    await shot(driver, 'about-idle.png');
    assert.equal(await updateButton(driver), 'Check for updates');

    await press(driver);
    await waitStatus(driver, 'Checking…', 'the check running');
    assert.equal(await (await driver.findElement(byTestId('settings-update-button'))).getAttribute('aria-busy'), 'true');
    await shot(driver, 'about-checking.png');
    held.open();

    await waitStatus(driver, 'Talvoru is up to date.', 'the same version');
    assert.equal(await updateButton(driver), 'Check for updates');
    assert.deepEqual(server.asked, ['/first/latest.json', '/second/latest.json']);
    await shot(driver, 'about-up-to-date.png');
  });

  for (const [name, spoil, reason] of [
    ['a flipped byte', (pkg) => {
      const bytes = fs.readFileSync(pkg);
      bytes[bytes.length >> 1] ^= 0x01;
      fs.writeFileSync(pkg, bytes);
    }, "the update's signature does not match"],
    ['a wrong key', null, 'the update was signed with another key'],
  ]) {
    test(`${name} fails and leaves the executable as it was`, async () => {
      await start(name.replaceAll(' ', '-'));
      const before = digest(program);
      const signer = spoil ? keys.good : keys.other;
      const { manifest, pkg, url } = release(signer, nextBinary, nextVersion(current), server, folder);
      spoil?.(pkg);
      server.routes.set('/second/latest.json', serveText(manifest));
      server.routes.set(url, serveFile(pkg));

      await press(driver);
      await waitStatus(driver, `Version ${nextVersion(current)} is available.`, 'the newer version');
      await press(driver);
      const banner = await eventually(
        async () => driver.findElements(byTestId('settings-update-failed')),
        (found) => found.length === 1,
        'the failure banner',
        30_000,
      );
      assert.match(await banner[0].getText(), /The update could not be completed\./);
      assert.equal(await updateButton(driver), 'Check for updates');
      await driver.findElement(byTestId('settings-update-failed')).findElement({ css: 'button' }).click();
      await eventually(() => banner[0].getText(), (text) => text.includes(reason), 'the plugin text behind Show details');
      if (spoil) await shot(driver, 'about-failed.png');

      assert.equal(digest(program), before, 'the executable is unchanged');
      assert.deepEqual(fs.readdirSync(path.dirname(program)), ['talvoru'], 'nothing is left beside it');
    });
  }

  test('a good package installs with progress up to its size and the restart runs the new version', async () => {
    await start('good');
    const next = nextVersion(current);
    const { manifest, pkg, url } = release(keys.good, nextBinary, next, server, folder);
    const size = fs.statSync(pkg).size;
    const held = gate();
    server.routes.set('/second/latest.json', serveText(manifest));
    server.routes.set(url, serveFile(pkg, held));

    await press(driver);
    await waitStatus(driver, `Version ${next} is available.`, 'the newer version');
    assert.equal(await updateButton(driver), 'Download and install');
    await shot(driver, 'about-available.png');

    await press(driver);
    await waitStatus(driver, `Downloading ${next}…`, 'the download');
    // Half the package is out: the status bar shows the download with progress.
    await eventually(
      async () => (await inPage(driver, 'return window.__progress.at(-1) ?? null;')).value,
      (last) => last !== null && last[0] >= Math.floor(size / 2) && last[1] === size,
      'progress of the first half',
    );
    assert.match(await (await driver.findElement(byTestId('status-operation'))).getText(), new RegExp(`Downloading Talvoru ${next.replaceAll('.', '\\.')}`));
    await shot(driver, 'about-downloading.png');
    held.open();

    await waitStatus(driver, `Version ${next} is installed. Restart to run it.`, 'the installed update');
    const progress = (await inPage(driver, 'return window.__progress;')).value;
    assert.deepEqual(progress[0], [0, size], 'progress starts at 0 of the package size');
    assert.deepEqual(progress.at(-1), [size, size], 'progress reaches the package size');
    assert.equal(await updateButton(driver), 'Restart');
    assert.equal(digest(program), digest(nextBinary), 'the new executable is in place');
    assert.deepEqual(fs.readdirSync(path.dirname(program)), ['talvoru']);
    await shot(driver, 'about-installed.png');

    // The restart starts the installed file; the old process ends with its session.
    const logsBefore = logLines();
    // The window's process may end before the driver answers the click, which
    // then fails; the restarted program's log line below is the evidence.
    await press(driver).catch(() => undefined);
    const started = await eventually(
      () => logLines().slice(logsBefore.length).filter((line) => line.includes('log file attached') && line.includes(next)),
      (lines) => lines.length > 0,
      'the restarted program starting',
      30_000,
    );
    assert.ok(started.length > 0);
    const restarted = await eventually(() => processesOf(program), (pids) => pids.length === 1, 'the restarted process', 30_000);
    process.kill(restarted[0], 'SIGTERM');
    await eventually(() => processesOf(program), (pids) => pids.length === 0, 'the restarted process ending', 30_000);
    await driver.quit().catch(() => undefined);

    // The program now reports the new version in its own window.
    driver = await openSession({ binary: program });
    await openAbout(driver);
    await eventually(() => driver.findElement(byTestId('settings-version')).getText(), (text) => text === `Talvoru ${next}`, 'the new version');
    assert.equal((await inPage(driver, "return (await window.__TALVORU_IPC__.invoke('app_info', {})).version;")).value, next);
    await shot(driver, 'about-after-restart.png');
  });
});

/** Every line of the program's logs, oldest file first. */
function logLines() {
  if (!fs.existsSync(logFolder)) return [];
  return fs
    .readdirSync(logFolder)
    .sort()
    .flatMap((name) => fs.readFileSync(path.join(logFolder, name), 'utf8').split('\n'))
    // Each file ends with a newline: without dropping the empty piece after it,
    // the first line appended later would take that piece's place in the count.
    .filter((line) => line !== '');
}

/** The ids of the processes running `file`. */
function processesOf(file) {
  const pids = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) === file) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}
