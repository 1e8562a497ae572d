# Timing and reporting shared by the benchmark scripts (sourced).
# BENCH_REFERENCE names what we are compared with in the report (default git).

now() { date +%s%N; }
secs() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }
# The nanoseconds one run of a command takes, its output and failure ignored.
timed() {
  local t0 t1
  t0=$(now); "$@" > /dev/null 2>&1 || true; t1=$(now)
  echo $(( t1 - t0 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The peak resident set of one run of a command, in KiB.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }
report() {  # label ours theirs target (nanoseconds)
  local r; r=$(ratio "$2" "$3")
  local verdict=ok; awk -v r="$r" -v t="$4" 'BEGIN { exit !(r > t) }' && verdict="OVER TARGET"
  printf '  %-34s talvoru %8ss  %s %8ss  ratio %5s  (target <= %s) %s\n' \
    "$1" "$(secs "$2")" "${BENCH_REFERENCE:-git}" "$(secs "$3")" "$r" "$4" "$verdict"
}
# paired ROUNDS LABEL TARGET OURS... --- THEIRS...: medians of runs in
# turns, reported; the two commands are left in PAIRED_OURS and PAIRED_THEIRS.
paired() {
  local rounds=$1 label=$2 target=$3; shift 3
  PAIRED_OURS=() PAIRED_THEIRS=()
  local side=ours a
  for a in "$@"; do
    if [ "$a" = "---" ]; then side=theirs; continue; fi
    if [ "$side" = ours ]; then PAIRED_OURS+=("$a"); else PAIRED_THEIRS+=("$a"); fi
  done
  local o=() g=() i
  for (( i = 0; i < rounds; i++ )); do
    o+=("$(timed "${PAIRED_OURS[@]}")")
    g+=("$(timed "${PAIRED_THEIRS[@]}")")
  done
  report "$label" "$(median "${o[@]}")" "$(median "${g[@]}")" "$target"
}
# memory_line LABEL OURS THEIRS: two peaks of resident memory (KiB) side by side.
memory_line() {
  printf '  %-34s talvoru %8s MiB  git %8s MiB\n' "$1" "$(( $2 / 1024 ))" "$(( $3 / 1024 ))"
}
# paired_with_memory: `paired`, then the peak memory of one run of each.
paired_with_memory() {
  paired "$@"
  memory_line "  peak memory" "$(peak_kib "${PAIRED_OURS[@]}")" "$(peak_kib "${PAIRED_THEIRS[@]}")"
}
