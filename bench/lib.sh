# Timing and reporting shared by the benchmark scripts (sourced).
# BENCH_REFERENCE names what we are compared with in the report (default git).

now() { date +%s%N; }
secs() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.2f", a / b }'; }
report() {  # label ours theirs target (nanoseconds)
  local r; r=$(ratio "$2" "$3")
  local verdict=ok; awk -v r="$r" -v t="$4" 'BEGIN { exit !(r > t) }' && verdict="OVER TARGET"
  printf '  %-34s talvoru %8ss  %s %8ss  ratio %5s  (target <= %s) %s\n' \
    "$1" "$(secs "$2")" "${BENCH_REFERENCE:-git}" "$(secs "$3")" "$r" "$4" "$verdict"
}
