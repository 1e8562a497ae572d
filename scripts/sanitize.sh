#!/usr/bin/env bash
# Builds every target with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-sanitize/ and runs the C++ suites (CTest) there. Not part of CI's run:
# a whole uncached build and slower tests. Extra arguments go to ctest (e.g.
# -R git_core). SANITIZE_JOBS sets the parallelism of build and tests.
#   scripts/sanitize.sh --window [node --test arguments, e.g. ending.test.js]
# runs the window suite (scripts/e2e.sh) on the instrumented talvoru-e2e
# instead; it fails when the window wrote a report.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-sanitize}
JOBS=${SANITIZE_JOBS:-3}
SUPP=$PWD/cmake/sanitize

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

# Set for the build as well: it runs our programs (the front-end packer, the
# test discovery), and a report there must fail it too.
# Leaks are checked everywhere. The window suite's WebKit web and network
# processes are Debian's own, uninstrumented executables: nothing is injected
# into them, so they need no exclusion; what GTK and WebKit keep for the life of
# our own process is suppressed by library in lsan.supp.
# SIGSEGV, SIGBUS and SIGFPE stay with the program's own fatal-signal hook,
# whose test checks that the process then dies by that signal (ASan's handler
# would end it with exit status 1); ASan finds bad accesses by its
# instrumentation, not by these signals. Allocation stacks are unwound in full
# (fast_unwind_on_malloc=0): system libraries have no frame pointers, and the
# suppressions name functions that the fast unwinder never reaches.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$SUPP/ubsan.supp"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORU_SANITIZE=ON -DTALVORU_BUILD_BENCH=OFF >/dev/null
fi

if [ "${1:-}" = "--window" ]; then
  shift
  # Every report of the window goes to its standard error, which the driver's
  # log keeps; the suite's own runs of talvoru-invoke fail their tests.
  build_dir=$(realpath -m "$BUILD_DIR")
  driver_log=$build_dir/e2e-driver.log
  rm -f "$driver_log"
  cmake --build "$BUILD_DIR" -j"$JOBS" --target talvoru-e2e talvoru-e2e-next talvoru-invoke
  status=0
  TALVORU_BIN=$build_dir/app/talvoru-e2e BUILD_DIR=$build_dir TALVORU_E2E_DRIVER_LOG=$driver_log \
    bash scripts/e2e.sh "$@" || status=$?
  if grep -E -A40 "runtime error:|ERROR: (Address|Leak)Sanitizer" "$driver_log"; then
    echo "sanitize: the window reported the faults above ($driver_log)" >&2
    exit 1
  fi
  exit "$status"
fi

cmake --build "$BUILD_DIR" -j"$JOBS"
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure -j"$JOBS" "$@"
