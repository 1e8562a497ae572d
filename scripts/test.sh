#!/usr/bin/env bash
# Checks the C++ layout against .clang-format, then runs every suite: C++
# (CTest, under Xvfb so the window tests run), the front end (its lint, its
# format check and Vitest) and the real window driven by WebDriver (e2e).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
failed=()
# No suite may lean on the machine's git configuration: a test that needs an
# identity or a setting brings its own, so it passes on every machine alike.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

echo "== format (clang-format 14, .clang-format)"
bash scripts/check-format.sh || failed+=(format)

echo "== C++ suites"
(cd "$BUILD_DIR" && xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$(nproc)") || failed+=("C++ suites")

echo "== front end"
(cd frontend && npx eslint . && npx prettier --check . && npx vitest run) || failed+=("front end")

echo "== window (e2e)"
BUILD_DIR="$BUILD_DIR" bash scripts/e2e.sh || failed+=(window)

# The last line names what failed, as a CI log is often read from its end.
if ((${#failed[@]})); then
  joined=$(printf '%s, ' "${failed[@]}")
  echo "== failed: ${joined%, }"
  exit 1
fi
echo "== every suite passed"
