#!/usr/bin/env bash
# End-to-end suite: the real talvoru window under Xvfb, driven through
# WebKitWebDriver by selenium-webdriver from node's test runner.
#   scripts/e2e.sh [node --test arguments]
# The suite runs talvoru-e2e: the program with the component page of test
# builds (gallery.html) embedded. It is built here, in BUILD_DIR (default
# build/), unless TALVORU_BIN names a binary to use instead; talvoru-invoke,
# built beside it, reads index.sqlite for the suite; talvoru-e2e-next beside
# it is the same test build one minor version on, the update that the updates
# suite installs.
# Screenshots go to TALVORU_E2E_SHOTS (default BUILD_DIR/e2e-shots). The
# driver's log, which holds the program's standard error, is thrown away unless
# TALVORU_E2E_DRIVER_LOG names a file to keep it in.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "$root" && realpath -m "${BUILD_DIR:-build}")
if [[ -z ${TALVORU_BIN:-} ]]; then
  cmake --build "$build_dir" --target talvoru-e2e talvoru-e2e-next talvoru-invoke
  export TALVORU_BIN=$build_dir/app/talvoru-e2e
fi
if [[ ! -x $TALVORU_BIN ]]; then
  echo "e2e: $TALVORU_BIN is missing; build it first" >&2
  exit 1
fi
export TALVORU_E2E_SHOTS=${TALVORU_E2E_SHOTS:-$build_dir/e2e-shots}

# Re-run inside a virtual X server unless already there. Xvfb takes each frame
# of a window above about 1.3 megapixels in a buffer it allocates and frees
# again, and glibc hands the pages back and faults them in anew every time:
# such a window then drew at a third of the frame rate whatever the page did.
# A 64 MiB pad on the top of Xvfb's heap keeps those pages; the program under
# test runs with the allocator as users have it.
if [[ -z ${TALVORU_E2E_XVFB:-} ]]; then
  exec env TALVORU_E2E_XVFB=1 MALLOC_TOP_PAD_=67108864 \
    xvfb-run -a -s "-screen 0 1600x1000x24" env -u MALLOC_TOP_PAD_ "$0" "$@"
fi

cd "$root/tests/e2e"
[[ -d node_modules/selenium-webdriver ]] || npm ci --no-audit --no-fund

# The program's data, settings, logs and WebKit's caches go to a throw-away home.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talvoru-e2e.XXXXXX")
export XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_STATE_HOME=$scratch/state XDG_CACHE_HOME=$scratch/cache

port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
# The driver hands its environment to the binary it launches: TALVORU_E2E=1
# enables the test-only streaming command.
TALVORU_E2E=1 WebKitWebDriver --port="$port" >"${TALVORU_E2E_DRIVER_LOG:-$scratch/webdriver.log}" 2>&1 &
driver_pid=$!
trap 'kill "$driver_pid" 2>/dev/null || true; wait "$driver_pid" 2>/dev/null || true; rm -rf "$scratch"' EXIT

export WEBDRIVER_URL="http://127.0.0.1:$port"
node -e '
  const url = process.argv[1] + "/status";
  const deadline = Date.now() + 30000;
  (async function poll() {
    try { const r = await fetch(url); if ((await r.json()).value?.ready) process.exit(0); } catch {}
    if (Date.now() > deadline) { console.error("e2e: WebKitWebDriver did not answer " + url); process.exit(1); }
    setTimeout(poll, 200);
  })();' "$WEBDRIVER_URL"

# The suite's own git calls get the fixture kit's identity; the driver and the
# program it starts keep the environment they were given.
source "$root/tests/fixtures/git_env.sh"
node --test --test-concurrency=1 "$@"
