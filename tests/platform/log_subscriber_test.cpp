/*
 * Tests the log subscriber from event to file. One subscriber is installed for the process through
 * handle(); each fixture test attaches a temporary file to it, emits events or spans, and reads
 * the file back as lines. The filter is shared and set only once, so tests must pick targets and
 * levels that suit the one in handle().
 */
#include "platform/log_subscriber.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace log = platform::log;

// Installs on first use and hands out the same handle afterwards, because a second install in the
// process is refused. The panic target is longer than `talvoru_lib` and so is decided by its own
// directive, which admits errors only.
log::LogLayerHandle& handle() {
    static std::optional<log::LogLayerHandle> h;
    static std::once_flag once;
    std::call_once(once, [] {
        auto f = log::parse_filter("talvoru_lib=debug,git_core=info").value();
        f.add({std::string(log::kPanicTarget), log::Level::error});
        h.emplace(log::install(std::move(f)).value());
    });
    return *h;
}

// A fresh log file attached for one test, removed afterwards.
class LogSubscriber : public testing::Test {
protected:
    void SetUp() override {
        handle();
        // The process id and a random number keep test processes running side by side from sharing
        // a file.
        file_ = std::filesystem::temp_directory_path() / ("talvoru-log-test-" + std::to_string(getpid()) + "-" +
                                                          std::to_string(std::random_device{}()) + ".log");
        int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // The descriptor now belongs to the handle, so the fixture never closes it; even a failed
        // attach closes it, as the last test checks.
        ASSERT_TRUE(handle().attach_file(fd));
    }
    void TearDown() override {
        // Passing -1 detaches the output, so events logged between tests do not go to a file that
        // is being removed.
        handle().attach_file(-1);
        std::filesystem::remove(file_);
    }
    // Opens the file anew on each call and neither flushes nor waits, so the tests rely on event()
    // having written its line by the time it returns.
    std::vector<std::string> lines() const {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // The line without its time stamp (checked separately).
    static std::string body(const std::string& line) { return line.substr(line.find(' ') + 1); }

    std::filesystem::path file_;
};

TEST_F(LogSubscriber, WritesOnePlainLinePerEvent) {
    log::event("talvoru_lib", log::Level::info, "log file attached", {{"path", "/tmp/x.log"}, {"version", "0.12.0"}});
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO .*)"))) << l[0];
    // Levels are padded on the left to five characters. body() cuts at the first space, the one
    // after the time stamp, so INFO and WARN keep a leading space while DEBUG and ERROR have none.
    EXPECT_EQ(body(l[0]), " INFO talvoru_lib: log file attached path=/tmp/x.log version=0.12.0");
    // No escape character, hence no terminal colours in the file.
    EXPECT_EQ(l[0].find('\x1b'), std::string::npos);
}

TEST_F(LogSubscriber, FiltersByTargetAndLevel) {
    log::event("talvoru_lib::commands", log::Level::debug, "kept");
    log::event("git_core::cli", log::Level::debug, "dropped: git_core is at info");
    log::event("repo_index", log::Level::error, "dropped: no directive covers it");
    log::event("git_core::cli", log::Level::warn, "kept too");
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(body(l[0]), "DEBUG talvoru_lib::commands: kept");
    EXPECT_EQ(body(l[1]), " WARN git_core::cli: kept too");
    EXPECT_TRUE(log::enabled("talvoru_lib", log::Level::debug));
    EXPECT_FALSE(log::enabled("talvoru_lib", log::Level::trace));
}

TEST_F(LogSubscriber, EventsWithoutAnOutputAreDropped) {
    handle().attach_file(-1);
    // The filter alone would let this through: enabled() also needs an attached output.
    EXPECT_FALSE(log::enabled("talvoru_lib", log::Level::error));
    log::event("talvoru_lib", log::Level::error, "nowhere to go");
    EXPECT_TRUE(lines().empty());
}

TEST_F(LogSubscriber, SpansPrefixTheirEventsAndDisabledSpansRecordNothing) {
    {
        log::Span outer("talvoru_lib::commands::repo", "status", {{"op_id", "op-1"}, {"path", "/r"}});
        log::Span quiet("git_core::cli", "git_run", {{"args", "status"}});  // git_core debug is off
        log::Span inner("talvoru_lib::commands::repo", "scan");
        log::event("talvoru_lib::commands::repo", log::Level::info, "done", {{"count", 3}});
    }
    log::event("talvoru_lib", log::Level::info, "after");
    auto l = lines();
    ASSERT_EQ(l.size(), 2u);
    // Open spans are joined from outer to inner with colons, and braces appear only for a span
    // with fields. The disabled git_run leaves no trace between its neighbours.
    EXPECT_EQ(body(l[0]), " INFO status{op_id=op-1 path=/r}:scan: talvoru_lib::commands::repo: done count=3");
    // The spans ended with their scope, so this event has no prefix.
    EXPECT_EQ(body(l[1]), " INFO talvoru_lib: after");
}

TEST_F(LogSubscriber, QuotesValuesThatWouldBreakTheLine) {
    // One value for each reason to quote: a space, an empty string, and a quote mark with a line
    // break. The break is written as a backslash and an n, which keeps the event on one line.
    log::event("talvoru_lib", log::Level::warn, "the log file could not be opened",
               {{"error", "Permission denied"}, {"dir", ""}, {"text", "a\"b\nc"}});
    auto l = lines();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(body(l[0]),
              R"( WARN talvoru_lib: the log file could not be opened error="Permission denied" dir="" text="a\"b\nc")");
}

TEST_F(LogSubscriber, ConcurrentEventsNeverInterleave) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                log::event("talvoru_lib", log::Level::info, "tick",
                           {{"thread", t}, {"i", i}, {"pad", std::string(100, 'x')}});
        });
    for (auto& t : threads) t.join();
    auto l = lines();
    // Four threads with 200 events each. The 100-character pad makes lines long enough for a write
    // in pieces to show up as a broken shape; the order of the ticks is not checked.
    ASSERT_EQ(l.size(), 800u);
    std::regex shape(R"(\S+  INFO talvoru_lib: tick thread=\d i=\d+ pad=x{100})");
    for (const auto& line : l) ASSERT_TRUE(std::regex_match(line, shape)) << line;
}

// The fatal-signal writer's line reads as event() writes the same fields, and
// one too long for its buffer is cut but still ends the line.
TEST_F(LogSubscriber, SignalSafePanicWriterWritesAsEventDoes) {
    // The spaces force quoting, and the line break and quote marks added to frames force escaping
    // as well.
    const std::string frame = "/opt/t a(+0x1f) [0x55]";
    const std::string frames = frame + " | " + frame + "\n\"x\"";
    // This event is the reference for the signal-safe line, so its fields must stay the same, and
    // in the same order, as the array below.
    log::event(log::kPanicTarget, log::Level::error, "fatal signal SIGSEGV",
               {{"location", frame}, {"address", "0xdead0"}, {"frames", frames}, {"empty", ""}});
    const log::SignalSafeField fields[] = {
        {"location", frame}, {"address", "0xdead0"}, {"frames", frames}, {"empty", ""}};
    log::write_panic_event_signal_safe("fatal signal SIGSEGV", fields);
    const log::SignalSafeField unknown[] = {{"location", "unknown"}};
    log::write_panic_event_signal_safe("fatal signal SIGSEGV", unknown);
    const std::string huge(40000, 'f');
    // The short field comes first so that it survives the cut, which falls within the long value.
    const log::SignalSafeField cut[] = {{"location", "here"}, {"frames", huge}};
    log::write_panic_event_signal_safe("fatal signal SIGBUS", cut);

    auto l = lines();
    ASSERT_EQ(l.size(), 4u);
    // Only the bodies are compared, since the two time stamps differ.
    EXPECT_EQ(body(l[1]), body(l[0]));
    EXPECT_EQ(body(l[1]),
              "ERROR talvoru_lib::panic: fatal signal SIGSEGV location=\"/opt/t a(+0x1f) [0x55]\" "
              "address=0xdead0 frames=\"/opt/t a(+0x1f) [0x55] | /opt/t a(+0x1f) [0x55]\\n\\\"x\\\"\" "
              "empty=\"\"");
    EXPECT_EQ(body(l[2]), "ERROR talvoru_lib::panic: fatal signal SIGSEGV location=unknown");
    EXPECT_TRUE(body(l[3]).starts_with("ERROR talvoru_lib::panic: fatal signal SIGBUS location=here frames=fff"));
    // A whole line shorter than the 40000 characters of one value proves that the value was cut.
    EXPECT_LT(l[3].size(), huge.size());
}

TEST(LogSubscriberInstall, OnlyOnePerProcessAndAGoneSlotClosesTheFile) {
    // Makes sure the first install has happened, even when this test runs alone.
    handle();
    auto second = log::install(log::Filter{});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "a log subscriber is already installed in this process");

    // An empty weak pointer stands for a subscriber slot that no longer exists.
    log::LogLayerHandle orphan{std::weak_ptr<log::Slot>{}};
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(orphan.attach_file(fd));
    // F_GETFD fails on a closed descriptor. Nothing may open a file between the attach and this
    // check, or the number could be in use again.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed
    EXPECT_FALSE(orphan.attach_stderr());
}

}  // namespace
