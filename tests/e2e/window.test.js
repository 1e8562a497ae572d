// The real window, its embedded page and the command bridge, as the page sees them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { inPage, openSession } from './session.js';

// The project's version, which a build check keeps equal in every package.json.
const version = JSON.parse(fs.readFileSync(new URL('./package.json', import.meta.url), 'utf8')).version;

const invoke = (cmd, args) => `return await window.__TALVORU_IPC__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`;

describe('the window', () => {
  let driver;
  before(async () => { driver = await openSession(); });
  after(async () => { await driver?.quit(); });

  test('loads the page, its module, style sheet and fonts from the embedded files', async () => {
    const result = await inPage(driver, `
      const loaded = await document.fonts.load('16px "Geist Variable"');
      const mono = await document.fonts.load('16px "Geist Mono Variable"');
      await document.fonts.ready;
      const scripts = [...document.scripts].map((s) => s.src);
      const sheets = [...document.styleSheets].map((s) => s.href);
      return {
        url: location.href,
        title: document.title,
        sans: loaded.length,
        mono: mono.length,
        geistReady: document.fonts.check('16px "Geist Variable"'),
        scripts,
        sheets,
      };`);
    assert.equal(result.ok, true, JSON.stringify(result));
    const page = result.value;
    assert.equal(page.url, 'app://app/index.html');
    assert.equal(page.title, 'Talvoru');
    assert.ok(page.sans > 0, 'a Geist face loaded');
    assert.ok(page.mono > 0, 'a Geist Mono face loaded');
    assert.equal(page.geistReady, true);
    assert.ok(page.scripts.some((src) => /^app:\/\/app\/assets\/index-.*\.js$/.test(src)), page.scripts.join());
    assert.ok(page.sheets.some((href) => /^app:\/\/app\/assets\/index-.*\.css$/.test(href)), page.sheets.join());
  });

  test('app_info answers the version', async () => {
    const result = await inPage(driver, invoke('app_info', {}));
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.version, version);
    assert.ok('logFile' in result.value && 'logDir' in result.value);
  });

  test('an extra argument key is dropped', async () => {
    // Through the front end's typed call when the page exposes one for tests,
    // otherwise straight through the bridge: either way the call succeeds.
    const result = await inPage(driver, `
      const typed = window.__TALVORU_TEST__?.invokeCommand;
      const info = typed
        ? await typed('app_info', { unexpected: 1 })
        : await window.__TALVORU_IPC__.invoke('app_info', { unexpected: 1 });
      return { keys: Object.keys(info), version: info.version };`);
    assert.equal(result.ok, true, JSON.stringify(result));
    // Key order is part of the answer (the driver's own serialisation may sort keys).
    assert.deepEqual(result.value.keys, ['version', 'logFile', 'logDir']);
    assert.equal(result.value.version, version);
  });

  test('a channel delivers its pages in order', async () => {
    const count = 400;
    const result = await inPage(driver, `
      const ipc = window.__TALVORU_IPC__;
      const seen = [];
      const channel = new ipc.Channel();
      const ended = new Promise((resolve, reject) => {
        channel.onmessage = (message) => {
          seen.push(message.kind === 'page' ? message.seq : message.kind);
          if (message.kind === 'done') resolve();
          if (message.kind === 'error') reject(message.error);
        };
      });
      const answer = await ipc.invoke('e2e_stream', { opId: 'e2e-stream-1', count: args.count, onPage: channel });
      await ended;
      return { answer, seen };`, { count });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.answer, null);
    const expected = [...Array(count).keys(), 'done'];
    assert.deepEqual(result.value.seen, expected);
  });

  test('release_memory collects what the page let go at once, and the page runs on after it', async () => {
    // Left alone, an idle page collected such an object after 3-5 s or not within 20.
    const result = await inPage(driver, `
      const ipc = window.__TALVORU_IPC__;
      const collected = new Promise((resolve) => {
        window.__collectRegistry = new FinalizationRegistry(resolve);
        (() => window.__collectRegistry.register({ rows: new Array(1000).fill(0) }, 'collected'))();
      });
      await ipc.invoke('plugin:webview|release_memory', {});
      const heard = await Promise.race([collected, new Promise((resolve) => setTimeout(() => resolve('still held'), 1000))]);
      // WebKit's caches and free pages went too: the bridge and the components still run and draw.
      const seen = [];
      const channel = new ipc.Channel();
      const ended = new Promise((resolve) => {
        channel.onmessage = (message) => {
          seen.push(message.kind === 'page' ? message.seq : message.kind);
          if (message.kind !== 'page') resolve();
        };
      });
      await ipc.invoke('e2e_stream', { opId: 'e2e-release-1', count: 20, onPage: channel });
      await ended;
      window.__TALVORU_TEST__.toasts.push({ kind: 'info', message: 'drawn after the release' });
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      return { heard, seen: seen.join(), drawn: document.body.textContent.includes('drawn after the release') };`);
    assert.deepEqual(result, {
      ok: true,
      value: { heard: 'collected', seen: [...Array(20).keys(), 'done'].join(), drawn: true },
    });
  });

  test('a command that is not in the table is refused', async () => {
    const result = await inPage(driver, invoke('no_such_command', {}));
    assert.deepEqual(result, { ok: false, error: 'Command no_such_command not found' });
  });

  test('a shell command outside the access table is refused', async () => {
    const result = await inPage(driver, invoke('plugin:process|exit', { code: 0 }));
    assert.equal(result.ok, false);
  });

  test('an inline script is blocked by the policy', async () => {
    const result = await inPage(driver, `
      const violation = new Promise((resolve) =>
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }));
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(script);
      const directive = await violation;
      return { ran: window.__inlineRan === true, directive };`);
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.ran, false);
    assert.match(result.value.directive, /^script-src/);
  });

  test('the window opens at 1440 x 900 and cannot be made smaller than 1024 x 700', async () => {
    const window = driver.manage().window();
    const initial = await window.getRect();
    assert.ok(initial.width >= 1440 && initial.height >= 900, JSON.stringify(initial));
    await window.setRect({ width: 600, height: 400 });
    const shrunk = await window.getRect();
    assert.ok(shrunk.width >= 1024, `width ${shrunk.width}`);
    assert.ok(shrunk.height >= 700, `height ${shrunk.height}`);
    await window.setRect({ width: 1440, height: 900 });
  });
});
