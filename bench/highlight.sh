#!/usr/bin/env bash
# The highlighter on its own (bench-highlight-kernel): a 50,000-line
# TypeScript file (target at least 100,000 lines/s on one core) and a
# 10,000-line C++ file, and the warm-up in a fresh process (target under
# 300 ms). The files that count are generated with varied identifiers,
# literals, nesting, comments and template strings (highlight_input.mjs);
# the same sizes made of one repeated snippet run beside them, because a
# repeated snippet flatters any memo. All are written to BENCH_DIR.
# Arguments go to the kernel (--plain: no reuse of search results).
# BASELINE=path/to/an/older/bench-highlight-kernel runs that kernel in turns
# with ours on the varied files (ROUNDS times, default 3) and prints the
# median ratio of CPU lines/s, so a change is judged at one moment of a
# shared machine's load.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BENCH_DIR=${BENCH_DIR:-${TMPDIR:-/tmp}/talvoru-bench-highlight}
KERNEL="$BUILD_DIR/bench/bench-highlight-kernel"
[ -x "$KERNEL" ] || cmake --build "$BUILD_DIR" --target bench-highlight-kernel >/dev/null
mkdir -p "$BENCH_DIR"

# repeat FILE LINES: the snippet on stdin repeated to exactly LINES lines.
repeat() {
  local snippet; snippet=$(cat)
  awk -v want="$2" -v text="$snippet" 'BEGIN { n = split(text, l, "\n"); for (i = 0; i < want; i++) print l[i % n + 1] }' >"$1"
}

repeat "$BENCH_DIR/snippet.ts" 50000 <<'TS'
import { readFile } from "node:fs/promises";
import type { Options, Result } from "./types";

/**
 * A small service that loads records and keeps them in memory.
 */
export interface Record<T = unknown> {
  id: number;
  name: string;
  tags?: readonly string[];
  payload: T;
}

export enum Mode { Fast = 1, Safe = 2, Debug = 0x10 }

export class Store<T extends object> implements Iterable<Record<T>> {
  private readonly items = new Map<number, Record<T>>();
  static instances = 0;

  constructor(private options: Options, public label = `store-${Store.instances++}`) {}

  async load(path: string): Promise<Result<number>> {
    const text = await readFile(path, "utf8");
    const rows = JSON.parse(text) as Record<T>[];
    for (const row of rows) {
      if (row.id < 0 || !row.name) continue; // skip broken rows
      this.items.set(row.id, { ...row, tags: row.tags ?? [] });
    }
    return { ok: true, value: rows.length };
  }

  find(pred: (r: Record<T>) => boolean): Record<T> | undefined {
    return [...this.items.values()].find(pred);
  }
}

export const total = (xs: number[]): number => xs.reduce((a, b) => a + b * 2.5e3, 0);
const pattern = /^[a-z]+\d*$/i;
export default function describe(r: Record<unknown>): string {
  return r.name.length > 10 ? `${r.name.slice(0, 10)}…` : r.name.toUpperCase() + "!";
}
TS

repeat "$BENCH_DIR/snippet.cpp" 10000 <<'CPP'
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace demo {

// A small table of counters keyed by name.
template <class Key, class Value = long>
class Counter {
public:
    explicit Counter(std::size_t reserve = 16) { items_.reserve(reserve); }

    void add(const Key& key, Value by = 1) {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.first == key; });
        if (it == items_.end()) {
            items_.emplace_back(key, by);
        } else {
            it->second += by;
        }
    }

    Value get(const Key& key) const noexcept {
        for (const auto& [k, v] : items_)
            if (k == key) return v;
        return Value{};
    }

    static constexpr int kLimit = 0x7fff;

private:
    std::vector<std::pair<Key, Value>> items_;
};

/* Counts the words of a text. */
inline std::map<std::string, int> words(const std::string& text) {
    std::map<std::string, int> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n') {
            if (!word.empty()) ++out[word];
            word.clear();
        } else {
            word += c;
        }
    }
    return out;  // 3.5f, 1'000'000ull
}

}  // namespace demo
CPP

node bench/highlight_input.mjs ts 50000 >"$BENCH_DIR/varied.ts"
node bench/highlight_input.mjs cpp 10000 >"$BENCH_DIR/varied.cpp"

echo "highlighter, one thread (load average $(cut -d' ' -f1 /proc/loadavg)):"
"$KERNEL" "$@" "$BENCH_DIR/varied.ts" "$BENCH_DIR/varied.cpp" "$BENCH_DIR/snippet.ts" "$BENCH_DIR/snippet.cpp"

[ -n "${BASELINE:-}" ] || exit 0
# cpu_rate KERNEL FILE: the CPU lines/s of the second (compiled) run.
cpu_rate() { "$1" "${@:3}" "$2" | awk '/\(second\)/ { for (i = 1; i <= NF; i++) if ($i == "lines/s") print $(i - 1) }'; }
echo "side by side with $BASELINE, CPU lines/s of the second run, median of ${ROUNDS:-3} rounds in turns:"
for file in varied.ts varied.cpp; do
  ours=() base=()
  for ((r = 0; r < ${ROUNDS:-3}; r++)); do
    base+=("$(cpu_rate "$BASELINE" "$BENCH_DIR/$file" "$@")")
    ours+=("$(cpu_rate "$KERNEL" "$BENCH_DIR/$file" "$@")")
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  b=$(median "${base[@]}") o=$(median "${ours[@]}")
  awk -v f="$file" -v b="$b" -v o="$o" 'BEGIN { printf "  %-12s baseline %7.0f  ours %7.0f lines/s  ratio %.2fx\n", f, b, o, o / b }'
done
