// Opens a WebDriver session on the real window: WebKitWebDriver (started by
// scripts/e2e.sh, its address in WEBDRIVER_URL) launches the talvoru binary
// with --automation, and the session's window loads the embedded page.
import { Builder, Capabilities } from "selenium-webdriver";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const binary =
  process.env.TALVORU_BIN ?? path.resolve(here, "../../build/app/talvoru-e2e");
const serverUrl = process.env.WEBDRIVER_URL ?? "http://127.0.0.1:4444";
// A binary that does not enable automation makes session creation hang.
const SESSION_TIMEOUT_MS = 60_000;

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${what} did not finish within ${ms} ms`)),
      ms,
    );
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/**
 * A window of `options.binary` (by default the suite's), started with `options.args` after --automation;
 * with `options.early` it answers as soon as the page is asked for, before the front end mounts.
 * `options.atLoad`, a script, runs as soon as the page has loaded, while the frame still starts up.
 */
export async function openSession(options = {}) {
  const capabilities = new Capabilities({
    browserName: "talvoru",
    "webkitgtk:browserOptions": {
      binary: options.binary ?? binary,
      args: ["--automation", ...(options.args ?? [])],
    },
  });
  const driver = await withTimeout(
    new Builder().usingServer(serverUrl).withCapabilities(capabilities).build(),
    SESSION_TIMEOUT_MS,
    "creating the WebDriver session",
  );
  await driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 });
  await driver.get("app://app/index.html");
  if (options.atLoad) await driver.executeScript(options.atLoad);
  if (options.early) return driver;
  // The front end has mounted once its root element has content, and its test
  // hooks are whole once the later chunks brought the open repository's stores.
  await driver.wait(
    () =>
      driver.executeScript(
        'return document.getElementById("app")?.childElementCount > 0 && window.__TALVORU_TEST__?.graph !== undefined',
      ),
    30_000,
    "the front end did not mount",
  );
  return driver;
}

// Runs `body` in the page as an async function of `args`; answers
// {ok, value} or {ok: false, error}, where error is what the promise rejected with.
export async function inPage(driver, body, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const run = async (args) => { ${body} };
     run(arguments[0]).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: error instanceof Error ? error.message : error }));`,
    args,
  );
}

/** `inPage` for a driver, answering the value itself and throwing what the page rejected with. */
export function pageValue(driver) {
  return async (body, args) => {
    const result = await inPage(driver, body, args);
    if (!result.ok) throw new Error(result.error);
    return result.value;
  };
}

/** Readies a figure's window: page scripts may run for `scriptMs` (a figure's long loops) at the size the figures compare. */
export async function figureWindow(driver, scriptMs = 300_000) {
  await driver.manage().setTimeouts({ script: scriptMs });
  await driver
    .manage()
    .window()
    .setRect({ x: 0, y: 0, width: 1440, height: 900 });
}
