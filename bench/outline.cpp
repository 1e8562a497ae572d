// The symbol outline of a 10,000-line file in each grammar: parse and walk,
// in process, without the read of the file (target under 50 ms).
#include "syntax/outline/outline.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace {

using syntax::outline::Grammar;

constexpr int kLines = 10'000;

// Repeats a block of declarations ("{0}" in it becomes the block's number)
// until the text has kLines lines.
std::string repeated(std::string_view prologue, std::string_view block) {
    // Counts newlines, so each prologue and block has to end with one for the sum to be the number
    // of lines.
    const auto lines_of = [](std::string_view s) { return std::ranges::count(s, '\n'); };
    std::string text(prologue);
    auto lines = lines_of(prologue);
    // Adds whole blocks only while they fit. The ten-line TypeScript block fits exactly 1,000
    // times; the seven-line Rust block after its one-line prologue fits 1,428 times, which makes
    // 9,997 lines. A block without a newline would never end the loop.
    for (int i = 0; lines + lines_of(block) <= kLines; ++i) {
        // The pattern is known only at run time, hence fmt::runtime. Formatting also turns "{{"
        // into "{", so braces of the sample code must be doubled in the blocks.
        text += fmt::format(fmt::runtime(block), i);
        lines += lines_of(block);
    }
    // Blank lines fill the rest, three in the Rust case, so that the samples have the same number
    // of lines.
    text.append(kLines - lines, '\n');
    return text;
}

struct Sample {
    const char* path;
    std::string text;
};

const Sample& sample(Grammar grammar) {
    // The first call builds all the samples and later ones reuse them.
    static const Sample samples[] = {
        {"big.ts", repeated("",
                            "export class Service{0} {{\n  private count = 0;\n  run(a: number): number {{\n"
                            "    return a + this.count;\n  }}\n  stop(): void {{}}\n}}\n"
                            "const helper{0} = (x: string) => x.length;\ninterface Shape{0} {{ area(): number; }}\n"
                            "type Id{0} = string | number;\n")},
        {"big.tsx", repeated("",
                             "export function View{0}(props: {{ n: number }}) {{\n  const [v, set] = useState(0);\n"
                             "  return <div onClick={{() => set(v + 1)}}>{{props.n}}</div>;\n}}\n"
                             "const Item{0} = () => <li>item</li>;\n")},
        {"big.js",
         repeated("",
                  "class Widget{0} {{\n  constructor() {{ this.n = 0; }}\n  draw(ctx) {{\n"
                  "    ctx.fill(this.n);\n  }}\n}}\nconst make{0} = function () {{ return new Widget{0}(); }};\n")},
        {"big.py",
         repeated("",
                  "class Model{0}:\n    def __init__(self):\n        self.n = 0\n\n"
                  "    def step(self, x):\n        return self.n + x\n\n\ndef helper{0}(a, b):\n    return a * b\n\n")},
        {"big.rs", repeated("use std::fmt;\n",
                            "struct Point{0} {{ x: i32 }}\nimpl fmt::Display for Point{0} {{\n"
                            "    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {{\n"
                            "        write!(f, \"{{}}\", self.x)\n    }}\n}}\nfn make{0}() -> i32 {{ 1 }}\n")},
        {"big.go", repeated("package main\n",
                            "type Point{0} struct {{\n\tX int\n}}\n\nfunc (p Point{0}) Norm() int {{\n"
                            "\treturn p.X * 2\n}}\n\nfunc helper{0}() {{}}\n")},
        {"Big.java", repeated("package demo;\n",
                              "class Widget{0} {{\n    private int n;\n    Widget{0}() {{ n = 0; }}\n"
                              "    int size() {{\n        return n + 1;\n    }}\n}}\n")},
        {"Big.cs", repeated("namespace Demo;\n",
                            "public class Widget{0}\n{{\n    public int Size {{ get; set; }}\n"
                            "    public Widget{0}() {{ }}\n    public int Draw(int a)\n    {{\n"
                            "        return a + Size;\n    }}\n}}\n")},
    };
    // The grammar's number is the index, so the table must keep the order of the Grammar
    // enumerators, and a new grammar needs its entry at the matching place.
    return samples[static_cast<int>(grammar)];
}

void BM_Outline(benchmark::State& state) {
    const auto grammar = static_cast<Grammar>(state.range(0));
    // Fetched before the timed loop, so generating the text is not measured. The references stay
    // valid because the samples are static.
    const auto& [path, text] = sample(grammar);
    // The benchmark's argument is a bare number; the file name in the label tells the grammars
    // apart.
    state.SetLabel(path);
    std::atomic<bool> cancel{false};
    std::size_t symbols = 0;
    for (auto _ : state) {
        auto outline = syntax::outline::outline_file(path, text, cancel);
        // An empty outline is a failure too, since each sample is full of declarations.
        // SkipWithError does not leave the loop body, so the next line still has to cope with a
        // missing outline.
        if (!outline || outline->empty()) state.SkipWithError("no outline");
        symbols = outline ? outline->size() : 0;
        // Keeps the optimizer from dropping a result that is otherwise hardly used.
        benchmark::DoNotOptimize(outline);
    }
    state.counters["symbols"] = static_cast<double>(symbols);
    state.counters["bytes"] = static_cast<double>(text.size());
}
// Both ends are included: 0 to 7 are the eight samples. A further grammar is not measured until
// the range grows.
BENCHMARK(BM_Outline)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
