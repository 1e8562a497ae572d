#!/usr/bin/env bash
# Runs every suite: C++ (CTest), front end (Vitest), the real window (e2e).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
status=0

echo "== C++ suites"
(cd "$BUILD_DIR" && ctest --output-on-failure -j"$(nproc)") || status=1

echo "== front end"
(cd frontend && npx vitest run) || status=1

echo "== window (e2e)"
bash scripts/e2e.sh || status=1

exit $status
