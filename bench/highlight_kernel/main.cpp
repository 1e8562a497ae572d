// bench-highlight-kernel [--plain] [FILE...]
//
// Times the highlighter on its own, on one thread: the warm-up (loading the
// set and preparing the common definitions) in this fresh process, then each
// FILE highlighted twice (first with the rules still to be completed, then
// with everything compiled), the whole file without the 1.5 s budget, in
// lines per second. Both wall time and the thread's CPU time are printed: on
// a busy machine the CPU time is the figure to compare with the target.
// --plain searches every pattern each time instead of reusing a line's
// earlier search results (what the reuse gains).
// bench/highlight.sh generates the inputs.
#include "syntax/highlight/search_reuse.hpp"
#include "syntax/highlight/syntax_set.hpp"

#include <fmt/format.h>

#include <time.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = thread_cpu_ms();

    static double thread_cpu_ms() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    double wall_ms() const { return std::chrono::duration<double, std::milli>(Clock::now() - wall).count(); }
    double cpu_ms() const { return thread_cpu_ms() - cpu; }
};

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    Stopwatch warm;
    syntax::highlight::warm_up();
    fmt::print("  {:<28} wall {:8.1f} ms  cpu {:8.1f} ms  (target < 300 ms)\n", "warm-up", warm.wall_ms(),
               warm.cpu_ms());
    std::atomic<bool> cancel{false};
    const auto frozen = Clock::now();
    const syntax::highlight::Clock no_budget = [frozen] { return frozen; };
    auto reuse = syntax::highlight::SearchReuse::reuse;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--plain") {
            reuse = syntax::highlight::SearchReuse::plain;
            continue;
        }
        const std::string text = read_file(argv[i]);
        const std::string_view name = std::string_view(argv[i]).substr(std::string_view(argv[i]).rfind('/') + 1);
        for (const char* round : {"first", "second"}) {
            Stopwatch run;
            auto r = syntax::highlight::highlight(argv[i], text, cancel, no_budget, reuse);
            const double wall = run.wall_ms();
            const double cpu = run.cpu_ms();
            std::size_t tokens = 0;
            for (const auto& l : r->lines) tokens += l.size();
            const double lines = static_cast<double>(r->lines.size());
            fmt::print("  {:<28} wall {:8.1f} ms  cpu {:8.1f} ms  {:>7.0f} lines/s (cpu)  {} lines, {} tokens, {}{}\n",
                       fmt::format("{} ({})", name, round), wall, cpu, lines / (cpu / 1000.0), r->lines.size(), tokens,
                       r->syntax.value_or("no syntax"), r->complete ? "" : ", stopped early");
        }
    }
    return 0;
}
