// A window driven through WebKit's remote inspector instead of WebDriver, for
// figures that need the engine's own timeline. WebKitWebDriver starts the
// program with WEBKIT_INSPECTOR_SERVER, and WebKitGTK serves either that or the
// HTTP inspector (WEBKIT_INSPECTOR_HTTP_SERVER), not both: so this window is
// spawned as a user starts it, and the page is reached over the inspector's
// WebSocket, one protocol message per page target (Target.sendMessageToTarget).
import { execFileSync, spawn } from 'node:child_process';
import net from 'node:net';
import { binary } from '../session.js';
import { sleep } from '../support.js';

// Node 22 has a global client; Node 20 takes selenium-webdriver's own.
const Socket = globalThis.WebSocket ?? (await import('ws')).default;

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The inspector's WebSocket path of the program's page, once it lists one. */
async function pageSocket(port, child) {
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the program ended (${child.exitCode}) before its inspector listed a page`);
    try {
      const listing = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const found = /\/socket\/\d+\/\d+\/WebPage/.exec(listing);
      if (found) return found[0];
    } catch {
      // Not listening yet.
    }
    await sleep(200);
  }
  throw new Error('the inspector listed no page within 30 s');
}

/** Sizes the visible windows of process `pid` (an inspected window has no WebDriver to do it). */
export function sizeWindow(pid, width, height) {
  const windows = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' }).split('\n').filter(Boolean);
  for (const id of windows) execFileSync('xdotool', ['windowsize', id, String(width), String(height)]);
}

/**
 * Spawns the program (the suite's binary) with its HTTP inspector and resolves
 * once its page's target answers: `send(method, params)` answers the result,
 * `on(method, listener)` hears the page's events, `value(body, args)` runs
 * `body` in the page as an async function of `args` (as `pageValue` does),
 * `pid` is the program's and `quit()` ends it.
 */
export async function openInspectedWindow() {
  const port = await freePort();
  const child = spawn(binary, [], {
    env: { ...process.env, TALVORU_E2E: '1', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    const socket = new Socket(`ws://127.0.0.1:${port}${await pageSocket(port, child)}`);
    const pending = new Map();
    const listeners = new Map();
    let target = null;
    let nextId = 1;
    const targetReady = new Promise((resolve) => {
      socket.addEventListener('message', (event) => {
        const message = JSON.parse(String(event.data));
        if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
          target = message.params.targetInfo.targetId;
          resolve();
        } else if (message.method === 'Target.dispatchMessageFromTarget') {
          const inner = JSON.parse(message.params.message);
          if (inner.id !== undefined) {
            const waiting = pending.get(inner.id);
            pending.delete(inner.id);
            if (inner.error) waiting?.reject(new Error(`${waiting.method}: ${inner.error.message}`));
            else waiting?.resolve(inner.result);
          } else {
            for (const listener of listeners.get(inner.method) ?? []) listener(inner.params);
          }
        }
      });
    });
    await new Promise((resolve, reject) => {
      socket.addEventListener('open', resolve);
      socket.addEventListener('error', () => reject(new Error('the inspector socket did not open')));
    });
    await targetReady;
    const send = (method, params = {}) =>
      new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject, method });
        socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify({ id, method, params }) } }));
      });
    const on = (method, listener) => listeners.set(method, [...(listeners.get(method) ?? []), listener]);
    // WebKit's Runtime.evaluate hands back the promise; Runtime.awaitPromise settles it.
    const value = async (body, args = {}) => {
      const promise = await send('Runtime.evaluate', { expression: `(async (args) => { ${body} })(${JSON.stringify(args)})` });
      const { result, wasThrown } = await send('Runtime.awaitPromise', { promiseObjectId: promise.result.objectId, returnByValue: true });
      await send('Runtime.releaseObject', { objectId: promise.result.objectId });
      if (wasThrown) throw new Error(result.description ?? String(result.value));
      return result.value ?? null;
    };
    const quit = async () => {
      socket.close();
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode === null ? child.on('exit', resolve) : resolve()));
    };
    return { send, on, value, pid: child.pid, quit };
  } catch (error) {
    child.kill('SIGTERM');
    throw error;
  }
}

/**
 * Sums the engine's timeline records of `run` by type: `total` counts each
 * record's whole time, `self` its time less its children's, so the selves add
 * up to the time the main thread spent in recorded work.
 */
export async function timeline(window, run) {
  const records = [];
  window.on('Timeline.eventRecorded', ({ record }) => records.push(record));
  await window.send('Timeline.enable');
  await window.send('Timeline.setInstruments', { instruments: ['Timeline'] });
  await window.send('Timeline.start', { maxCallStackDepth: 0 });
  await run();
  await window.send('Timeline.stop');
  await sleep(500);
  await window.send('Timeline.disable');
  const sums = new Map();
  const add = (record) => {
    const ms = ((record.endTime ?? record.startTime) - record.startTime) * 1000;
    const children = (record.children ?? []).reduce((sum, child) => sum + ((child.endTime ?? child.startTime) - child.startTime) * 1000, 0);
    const entry = sums.get(record.type) ?? { count: 0, total: 0, self: 0 };
    entry.count += 1;
    entry.total += ms;
    entry.self += Math.max(0, ms - children);
    sums.set(record.type, entry);
    for (const child of record.children ?? []) add(child);
  };
  records.forEach(add);
  return sums;
}
