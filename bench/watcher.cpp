// The watcher's four costs: starting to watch a work tree of 100,000 files in
// 10,000 folders, the delay from a write to its event beyond the 150 ms
// window, the CPU an idle watcher uses over 10 s, and one index change on a
// 100,000-entry index. Google Benchmark runs first; a summary with the
// targets follows. `--benchmark_filter=none` prints only the summary.
#include "app/watcher/loop.hpp"
#include "app/watcher/start.hpp"
#include "git_core/objects/index_snapshot.hpp"
#include "platform/fs_watcher.hpp"
#include "platform/process.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Made on the first call and shared by everything below; main removes it at the end. mkdtemp
// writes the unique name into the template in place, hence the mutable data().
fs::path scratch() {
    static const fs::path dir = [] {
        std::string templ = (fs::temp_directory_path() / "talvoru-bench-watch-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        return fs::path(templ);
    }();
    return dir;
}

// 100 folders of 100 folders, 10 files in each leaf: 10,101 folders, 100,000 files.
const fs::path& big_tree() {
    static const fs::path root = [] {
        fs::path r = scratch() / "tree";
        for (int a = 0; a < 100; ++a)
            for (int b = 0; b < 100; ++b) {
                fs::path leaf = r / fmt::format("d{:02}", a) / fmt::format("e{:02}", b);
                fs::create_directories(leaf);
                // Each stream is a temporary that closes at once, so only one file is open at a
                // time.
                for (int f = 0; f < 10; ++f) std::ofstream(leaf / fmt::format("f{}.txt", f)) << "x";
            }
        return r;
    }();
    return root;
}

// Runs git through the shell and answers the status of std::system. Arguments and paths are put in
// single quotes and so must not contain one. The input goes through a file, which is closed before
// the command starts; git's output is discarded.
int run(const fs::path& cwd, const std::vector<std::string>& args, const std::string& input = {}) {
    auto in_file = scratch() / "stdin.txt";
    std::ofstream(in_file) << input;
    std::string cmd = "cd '" + cwd.string() + "' && git";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " < '" + in_file.string() + "' > /dev/null 2>&1";
    return std::system(cmd.c_str());
}

// Two index files of 100,000 entries that differ in one entry's object id.
struct BigIndex {
    fs::path a, b;
};
const BigIndex& big_index() {
    static const BigIndex index = [] {
        fs::path repo = scratch() / "index-repo";
        fs::create_directories(repo);
        run(repo, {"init", "-q"});
        std::string lines;
        // Puts 100 files in each of 1,000 folders: i = 50000 gives src/d500/file50000.txt, the
        // path changed below. Only index entries are made, with no files in the work tree.
        for (int i = 0; i < 100000; ++i)
            lines += fmt::format("100644 e69de29bb2d1d6434b8b29ae775ad8c2e48c5391\tsrc/d{:03}/file{:05}.txt\n", i / 100,
                                 i);
        run(repo, {"update-index", "--index-info"}, lines);
        BigIndex out{scratch() / "index-a", scratch() / "index-b"};
        // The first state has to be copied before the next update-index replaces the index.
        fs::copy_file(repo / ".git/index", out.a);
        run(repo,
            {"update-index", "--cacheinfo", "100644,d00491fd7e5bb6fa28c517a0bb32b8b506539d4d,src/d500/file50000.txt"});
        fs::copy_file(repo / ".git/index", out.b);
        return out;
    }();
    return index;
}

// Git directory and shared directory are the same and lie in the root, so start registers one
// recursive tree. The .git folder need not exist: targets then keeps the path as given.
app::watcher::WatchContext plain_context(const fs::path& root) {
    return app::watcher::targets(root, root / ".git", root / ".git");
}

void BM_StartWatchingBigTree(benchmark::State& state) {
    const fs::path& root = big_tree();
    std::size_t watches = 0;
    for (auto _ : state) {
        auto started = app::watcher::start(plain_context(root), app::watcher::LightBaseline{}, [](const auto&) {});
        if (!started) state.SkipWithError(started.error().text().c_str());
        // Counted while the watcher still runs, as stopping it gives its watches back.
        watches = platform::live_watch_count();
        state.PauseTiming();
        started->reset();  // stopping is not what is measured
        state.ResumeTiming();
    }
    state.counters["watches"] = static_cast<double>(watches);
}
// The number of iterations is fixed because the paused stopping takes real time that the measured
// time does not show.
BENCHMARK(BM_StartWatchingBigTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IndexChangeOn100kEntries(benchmark::State& state) {
    const BigIndex& index = big_index();
    app::watcher::IndexBaseline baseline = app::watcher::FullBaseline{};
    // Fills the baseline with the first state outside the timing, so that the first timed call
    // already compares two full indexes.
    app::watcher::index_delta(baseline, index.a);
    bool flip = true;
    for (auto _ : state) {
        // Alternates b, a, b and so on. Each call compares with the state the last one left, so
        // exactly one path differs every time; the same file twice would give no change.
        auto delta = app::watcher::index_delta(baseline, flip ? index.b : index.a);
        if (!delta.index_paths || delta.index_paths->size() != 1) state.SkipWithError("expected one changed path");
        flip = !flip;
    }
}
BENCHMARK(BM_IndexChangeOn100kEntries)->Unit(benchmark::kMillisecond);

void BM_IndexFingerprintOn100kEntries(benchmark::State& state) {
    const BigIndex& index = big_index();
    app::watcher::IndexBaseline baseline = app::watcher::LightBaseline{};
    // Reads the same unchanged file each time, so this is the cost of finding out that nothing
    // happened.
    for (auto _ : state) benchmark::DoNotOptimize(app::watcher::index_delta(baseline, index.a));
}
BENCHMARK(BM_IndexFingerprintOn100kEntries)->Unit(benchmark::kMillisecond);

// Records when each event arrives.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Clock::time_point> at;
    // Called by the watcher's emit callback while the benchmark's thread waits in wait_count,
    // hence the mutex.
    void note() {
        std::lock_guard lock(mutex);
        at.push_back(Clock::now());
        cv.notify_all();
    }
    // Waits for n events in total, not n further ones, so an event that came before the call
    // counts. Answers false after 5 seconds without them.
    bool wait_count(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return at.size() >= n; });
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double write_to_event_delay_ms() {
    fs::path dir = scratch() / "latency";
    fs::create_directories(dir);
    // Shared with the callback, which keeps the record alive as long as the watcher can call it.
    auto arrivals = std::make_shared<Arrivals>();
    auto started = app::watcher::start(plain_context(dir), app::watcher::LightBaseline{},
                                       [arrivals](const app::watcher::RepoChanged&) { arrivals->note(); });
    // A negative result stands for a failed start, and below for an event that did not come in
    // time; the summary prints it as it is.
    if (!started) return -1;
    std::vector<double> beyond;
    for (int i = 0; i < 40; ++i) {
        auto t0 = Clock::now();
        std::ofstream(dir / "f.txt") << i;
        if (!arrivals->wait_count(i + 1)) return -1;
        // Event i is taken as the answer to write i, which relies on one event per write. An
        // arrival 162 ms after the write counts as 12 ms beyond the window.
        std::chrono::duration<double, std::milli> d = arrivals->at[i] - t0;
        beyond.push_back(d.count() - 150.0);
        std::this_thread::sleep_for(50ms);
    }
    return median(beyond);
}

double process_cpu_ms() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // User and kernel time of all threads together, in milliseconds: 1 s and 250,000 µs make
    // 1,250.
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The run time the scheduler charged to the watcher threads, in ns (schedstat).
double watcher_threads_cpu_ms() {
    double total = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        // Must equal kThreadName. Linux keeps at most 15 characters of a thread name, and this one
        // has exactly 15, so a longer name would be cut and not match.
        if (name != "talvoru-watcher") continue;
        double ns = 0;
        // The first number in schedstat is the time spent on the CPU, in nanoseconds; the others
        // are left unread. Threads that have already ended are no longer listed.
        std::ifstream(task.path() / "schedstat") >> ns;
        total += ns / 1e6;
    }
    return total;
}

struct IdleCost {
    double process_ms;
    double watcher_ms;
};
IdleCost idle_cpu_over_10s() {
    auto started = app::watcher::start(plain_context(big_tree()), app::watcher::LightBaseline{}, [](const auto&) {});
    if (!started) return {-1, -1};
    // Lets the work of starting settle before the first reading, so that it is not charged to the
    // idle time.
    std::this_thread::sleep_for(200ms);
    double process = process_cpu_ms();
    double watcher = watcher_threads_cpu_ms();
    std::this_thread::sleep_for(10s);
    // Both differences are taken before the watcher is destroyed, so stopping it is not part of
    // the cost.
    return {process_cpu_ms() - process, watcher_threads_cpu_ms() - watcher};
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    const fs::path& tree = big_tree();  // made before the clock starts
    auto t0 = Clock::now();
    {
        // The watcher lives only in this scope, so it is stopped before the next measurement
        // starts its own.
        auto started = app::watcher::start(plain_context(tree), app::watcher::LightBaseline{}, [](const auto&) {});
        std::chrono::duration<double, std::milli> took = Clock::now() - t0;
        fmt::print("start watching 100,000 files in 10,101 folders: {:.1f} ms, {} watches (target < 1000 ms)\n",
                   took.count(), platform::live_watch_count());
    }
    fmt::print("write to event beyond the 150 ms window, median of 40: {:.2f} ms (target < 30 ms)\n",
               write_to_event_delay_ms());
    IdleCost idle = idle_cpu_over_10s();
    fmt::print(
        "CPU over 10 s with an idle watcher of that tree: watcher thread {:.3f} ms, whole process {:.3f} ms "
        "(getrusage; target: none measurable)\n",
        idle.watcher_ms, idle.process_ms);
    {
        const BigIndex& index = big_index();
        app::watcher::IndexBaseline baseline = app::watcher::FullBaseline{};
        app::watcher::index_delta(baseline, index.a);
        std::vector<double> runs;
        for (int i = 0; i < 20; ++i) {
            auto s = Clock::now();
            // Even rounds read b and odd ones a. The baseline starts at a, so each round sees a
            // change, the first included.
            app::watcher::index_delta(baseline, i % 2 ? index.a : index.b);
            runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s).count());
        }
        fmt::print("one index change on a 100,000-entry index, median of 20: {:.1f} ms (target < 50 ms)\n",
                   median(runs));
    }
    // Everything generated lies below this folder, so one call removes it all.
    fs::remove_all(scratch());
    benchmark::Shutdown();
}
