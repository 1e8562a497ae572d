#!/usr/bin/env bash
# Builds every target with ThreadSanitizer into build-tsan/ and runs the C++
# suites (CTest) there. Not part of CI's run: a whole uncached build and much
# slower tests. Extra arguments go to ctest (e.g. -R git_core). SANITIZE_JOBS
# sets the parallelism of build and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-tsan}
JOBS=${SANITIZE_JOBS:-3}

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

# Set for the build as well: it runs our programs (the front-end packer, the
# test discovery), and a report there must fail it too. A test with a report
# runs on and fails at its end (exit code 66), so each shows all of its races.
# SIGSEGV, SIGBUS and SIGFPE stay with the program's own fatal-signal hook, as
# under AddressSanitizer. The window test adds the suppressions of GTK's and
# WebKit's own threads (cmake/sanitize/tsan-window.supp, through CTest); the
# other suites run with none.
export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORU_SANITIZE=thread -DTALVORU_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$JOBS"
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$JOBS" "$@"
