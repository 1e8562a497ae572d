// bench-highlight-kernel [FILE...]
//
// Times the highlighter on its own, one core: the warm-up (loading the set and
// completing the common definitions) in a fresh process, then each FILE
// highlighted from cold rules and again warm, printed as lines per second.
// bench/highlight.sh generates the inputs.
#include "syntax/highlight/highlight.hpp"
#include "syntax/highlight/syntax_set.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    syntax::highlight::warm_up();
    fmt::print("  {:<34} {:9.1f} ms  (target < 300 ms)\n", "warm-up", ms_since(start));
    std::atomic<bool> cancel{false};
    for (int i = 1; i < argc; ++i) {
        const std::string text = read_file(argv[i]);
        for (const char* round : {"first", "second"}) {
            const auto t = Clock::now();
            auto r = syntax::highlight::highlight(argv[i], text, cancel);
            const double ms = ms_since(t);
            std::size_t tokens = 0;
            for (const auto& l : r->lines) tokens += l.size();
            fmt::print("  {:<34} {:9.1f} ms  {:>8} lines/s  {} lines, {} tokens, {}{}\n",
                       fmt::format("{} ({})",
                                   std::string_view(argv[i]).substr(std::string_view(argv[i]).rfind('/') + 1), round),
                       ms, static_cast<long>(static_cast<double>(r->lines.size()) / (ms / 1000.0)), r->lines.size(),
                       tokens, r->syntax.value_or("no syntax"), r->complete ? "" : ", INCOMPLETE");
        }
    }
    return 0;
}
