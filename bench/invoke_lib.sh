# The frame of the benchmarks that time talvoru-invoke beside git, sourced
# after `set -euo pipefail` and the `cd` to the checkout, with ROUNDS already
# given its default: BUILD_DIR, BENCH_DIR, INVOKE (checked to be built), git's
# test environment and lib.sh, and the generated repositories they share.
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench}
INVOKE="$PWD/$BUILD_DIR/tools/invoke/talvoru-invoke"
[ -x "$INVOKE" ] || { echo "$(basename "$0"): $INVOKE is missing (build the talvoru-invoke target)"; exit 1; }
source tests/fixtures/git_env.sh
source bench/lib.sh

# generated_repo DIR BRANCH WHAT STREAM [FINISH ARGS...]: a repository made
# in DIR from the fast-import stream the command STREAM writes, then
# `FINISH DIR ARGS...` run, and BRANCH checked out; kept between runs
# (DIR/.complete).
generated_repo() {
  local repo=$1 branch=$2 what=$3 stream=$4 finish=${5:-}
  [ -f "$repo/.complete" ] && return 0
  rm -rf "$repo" && mkdir -p "$repo"
  git init -q -b "$branch" "$repo"
  echo "generating $what in $repo ..."
  "$stream" | git -C "$repo" fast-import --quiet
  [ -z "$finish" ] || "$finish" "$repo" "${@:6}"
  git -C "$repo" reset -q --hard "$branch"
  touch "$repo/.complete"
}

# stopped_at_deadline LABEL WHOLE COMMAND ARGS: one run of the command to its
# end beside one under a deadline of 0.05 s, which must answer "op.timeout":
# the work stops when its flag is set instead of going on to the end.
stopped_at_deadline() {
  local label=$1 whole_word=$2 command=$3 args=$4 whole stopped answer
  whole=$(timed "$INVOKE" "$command" "$args")
  stopped=$(timed "$INVOKE" --deadline 0.05 "$command" "$args")
  answer=$("$INVOKE" --deadline 0.05 "$command" "$args" || true)
  echo "$answer" | grep -q '"code":"op.timeout"' || { echo "$(basename "$0"): no time-out answer: $answer"; exit 1; }
  printf '  %-34s %s %ss, stopped at a 0.05 s deadline after %ss (process end)\n' \
    "$label" "$whole_word" "$(secs "$whole")" "$(secs "$stopped")"
}
