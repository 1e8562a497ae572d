#!/usr/bin/env bash
# Configures (once) and builds everything into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
# ccache: paths relative to the checkout, so clones and worktrees share hits;
# the sloppiness lets files built with the precompiled header be cached. It
# also skips ccache's check of a header changed while a unit compiles: a file
# edited (or a commit checked out) during a build can leave an object of its
# old text cached under its new one, and later builds take it (`ccache -C`
# clears such entries). Change nothing in a checkout while it builds.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD_DIR" "$@"
