// The git runner's own cost: one run_git_env round trip beside a bare
// `git --version` process, and the time from a cancel to the death of the
// child's process group. Prints the numbers and ratios after the benchmarks.
#include "git_core/cli/runner.hpp"
#include "platform/process.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using git_core::cli::ReadCancelFlag;
using git_core::cli::GitProgram;

// The bare process: spawn, drain stdout, reap; nothing else.
void bare_git_version() {
    // Looked up once, so later calls time only the process. Needs git to be installed where
    // find_program looks.
    static const auto git = *platform::find_program("git");
    platform::SpawnRequest req;
    req.program = git;
    req.args = {"--version"};
    req.env = platform::current_environment();
    req.out = platform::Stdio::pipe;
    auto child = platform::spawn(req);
    platform::Fd out = child->take_stdout();
    char buf[256];
    // End of file and a read error both give 0 here and end the loop. Draining before the wait
    // keeps the child from blocking on a full pipe.
    while (platform::read_some(out, buf, sizeof buf).value_or(0) > 0) {
    }
    (void)child->wait();
}

void runner_git_version() {
    static GitProgram program;
    ReadCancelFlag cancel{false};
    auto out = git_core::cli::run_git_env(program, "/", {"--version"}, cancel);
    // A failed run would give a meaningless time, so it ends the benchmark.
    if (!out || !out->success()) std::abort();
}

void BM_BareGitVersion(benchmark::State& state) {
    for (auto _ : state) bare_git_version();
}
void BM_RunGitVersion(benchmark::State& state) {
    for (auto _ : state) runner_git_version();
}
BENCHMARK(BM_BareGitVersion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunGitVersion)->Unit(benchmark::kMillisecond);

// Reads the state letter from /proc. It stands two characters after the last ')': the command name
// is in parentheses and may contain ')' itself, so "12 (a) b) S 1" must be searched from the end.
// A zombie (Z) counts as gone, as it is dead and only waits to be reaped; so does a process
// without a stat file.
bool running(int pid) {
    int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

struct KillTiming {
    double answer_ms;  // cancel -> the run answered
    double death_ms;   // cancel -> child and grandchild gone
};

// A stand-in git that floods its pipes and leaves a sleeping grandchild.
KillTiming cancel_once(const std::filesystem::path& script, const std::filesystem::path& dir) {
    // Without this the wait below would pick up the previous round's process ids.
    std::filesystem::remove(dir / "pids");
    GitProgram program;
    program.set(script);
    ReadCancelFlag cancel{false};
    // The run blocks until it is cancelled, so it gets its own thread. The lambda refers to locals
    // of this function, which is sound because get() below waits for it.
    auto run = std::async(std::launch::async, [&] { return git_core::cli::run_git_env(program, dir, {}, cancel); });
    std::vector<int> pids;
    // Polls until both ids, the shell's and its sleeping child's, can be read. There is no time
    // limit.
    while (pids.size() < 2) {
        std::ifstream in(dir / "pids");
        pids.clear();
        int p;
        while (in >> p) pids.push_back(p);
        if (pids.size() < 2) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it flood
    auto t0 = Clock::now();
    cancel = true;
    (void)run.get();
    // Polling for the deaths starts only once the run has answered, so death_ms is never below
    // answer_ms.
    auto answered = Clock::now();
    while (running(pids[0]) || running(pids[1])) std::this_thread::yield();
    auto dead = Clock::now();
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return {ms(answered - t0), ms(dead - t0)};
}

double time_ms(void (*f)()) {
    auto a = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

// Takes a copy to sort. An even count gives the upper of the two middle values, index 2 of 4; the
// list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void summary() {
    // Unmeasured rounds first, so that the function statics are set up and the file caches warm.
    for (int i = 0; i < 20; ++i) {
        bare_git_version();
        runner_git_version();
    }
    // Interleaved pairs, so a busy machine slows both sides alike.
    std::vector<double> bare, runner, overhead;
    for (int i = 0; i < 300; ++i) {
        double b = time_ms(bare_git_version), r = time_ms(runner_git_version);
        bare.push_back(b);
        runner.push_back(r);
        // The median of the differences is not the difference of the medians: bare 1, 2, 9 and
        // runner 2, 4, 10 give 1 here, but 4 - 2 = 2 from the medians.
        overhead.push_back(r - b);
    }
    double mb = median(bare), mr = median(runner);
    fmt::print(
        "\nrun_git round trip: {:.3f} ms median, bare git --version {:.3f} ms median, ratio {:.2f}; "
        "median paired overhead {:.3f} ms (target: < 2 ms)\n",
        mr, mb, mr / mb, median(overhead));

    auto dir = std::filesystem::temp_directory_path() / fmt::format("talvoru-bench-{}", getpid());
    std::filesystem::create_directories(dir);
    auto script = dir / "git";
    // Writes the shell's id ($$) and the sleep's ($!) to a temporary file and renames it, so the
    // reader sees both ids or no file. The stream is a temporary that closes at the end of the
    // statement; a script still open for writing could not be executed.
    std::ofstream(script) << "#!/bin/sh\nsleep 1000 &\necho $$ $! > \"$(dirname \"$0\")/pids.tmp\"\n"
                             "mv \"$(dirname \"$0\")/pids.tmp\" \"$(dirname \"$0\")/pids\"\n"
                             "while :; do echo flood; echo flood >&2; done\n";
    ::chmod(script.c_str(), 0755);
    std::vector<double> answers, deaths;
    for (int i = 0; i < 20; ++i) {
        auto t = cancel_once(script, dir);
        answers.push_back(t.answer_ms);
        deaths.push_back(t.death_ms);
    }
    // Sorted in place, so that back() is the maximum and index 10 of 20 the median.
    std::sort(answers.begin(), answers.end());
    std::sort(deaths.begin(), deaths.end());
    fmt::print(
        "cancel -> answer: median {:.2f} ms, max {:.2f} ms; cancel -> process group dead: median {:.2f} ms, "
        "max {:.2f} ms (target: < 20 ms; ratio to target {:.2f})\n",
        answers[answers.size() / 2], answers.back(), deaths[deaths.size() / 2], deaths.back(),
        deaths[deaths.size() / 2] / 20.0);
    std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
    // With SIGPIPE ignored, writing to a pipe whose reader has died is an error the caller can
    // handle and does not kill the process.
    platform::ignore_sigpipe();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
