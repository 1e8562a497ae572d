// Files of a git directory grown past any size git writes, as a damaged disk
// or a hostile tool leaves them, through talvoru-invoke as the window sends
// the requests: each request answers what its file allows, and its peak memory
// is the process's own plus, at most, the one file its rule reads whole.
#include "tests/fixtures/fixtures.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifndef TALVORU_INVOKE_BIN
#error "TALVORU_INVOKE_BIN names the talvoru-invoke binary"
#endif

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A sanitizer's memory is not the program's: ThreadSanitizer's shadow grows
// the resident set by several times what the program touches, and
// AddressSanitizer keeps freed blocks in quarantine. Under either only the
// answers are checked. ThreadSanitizer's instrumented reads of a 64 MiB file
// also outlast a command's own deadline on a busy machine, so under it no
// deadline cuts a request.
#if defined(__SANITIZE_THREAD__)
constexpr bool kPeakIsTheProgramsOwn = false;
constexpr const char* kDeadlineSeconds = "3600";
#elif defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakIsTheProgramsOwn = false;
constexpr const char* kDeadlineSeconds = nullptr;
#else
constexpr bool kPeakIsTheProgramsOwn = true;
constexpr const char* kDeadlineSeconds = nullptr;
#endif

struct Answer {
    std::string out;
    std::uint64_t peak = 0;  // the request's largest resident set, in bytes
};

// One request through the built tool, its standard error dropped.
Answer invoke(const std::string& command, const Json& args) {
    const std::string text = args.dump();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        if (kDeadlineSeconds)
            ::execl(TALVORU_INVOKE_BIN, TALVORU_INVOKE_BIN, "--deadline", kDeadlineSeconds, command.c_str(),
                    text.c_str(), nullptr);
        else ::execl(TALVORU_INVOKE_BIN, TALVORU_INVOKE_BIN, command.c_str(), text.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    Answer answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answer.out.append(buffer, n);
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    answer.peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    return answer;
}

std::int64_t modified(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mtim.tv_sec;
}

// A repository that has fetched, stashed and packed its references, with a
// loose branch, a locked linked worktree and a merge stopped on a conflict:
// every file below is there, written by git.
struct Fixture {
    fixtures::TestRepo origin;
    fixtures::TestRepo repo;
    fs::path worktree;
    Fixture() {
        origin.commit("theirs", "o.txt", "1\n");
        // The tool runs git with the test's environment, which may name no one.
        repo.git({"config", "user.name", "Bounded Reads"});
        repo.git({"config", "user.email", "reads@example.com"});
        repo.commit("base", "a.txt", "1\n");
        repo.git({"remote", "add", "origin", origin.root().string()});
        repo.git({"fetch", "-q", "origin"});
        repo.write("a.txt", "2\n");
        repo.git({"stash", "-q"});
        repo.git({"tag", "t1"});
        repo.git({"pack-refs", "--all"});
        repo.git({"branch", "-q", "loose"});
        worktree = repo.add_worktree("wt");
        repo.git({"worktree", "lock", "--reason", "kept", worktree.string()});
        repo.git({"checkout", "-q", "-b", "other"});
        repo.commit("other", "a.txt", "3\n");
        repo.git({"checkout", "-q", "main"});
        repo.commit("mine", "a.txt", "4\n");
        EXPECT_NE(fixtures::git_result(repo.root(), {"merge", "-q", "other"}).code, 0);
    }
};

// Sets `file` to `size` bytes of a hole (NUL bytes, no disk) for a scope and
// puts git's content back after it.
class Grown {
public:
    Grown(fs::path file, std::uint64_t size) : file_(std::move(file)) {
        if (fs::exists(file_)) kept_ = fixtures::read_file(file_);
        fixtures::write_file(file_, "");
        fs::resize_file(file_, size);
    }
    ~Grown() {
        if (kept_) fixtures::write_file(file_, *kept_);
        else fs::remove(file_);
    }
    Grown(const Grown&) = delete;
    Grown& operator=(const Grown&) = delete;

private:
    fs::path file_;
    std::optional<std::string> kept_;
};

constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(BoundedReads, EachGitDirectoryFileGrownHugeIsAnsweredWithinItsBound) {
    Fixture f;
    const fs::path git_dir = f.repo.root() / ".git";
    const std::string repo = f.repo.root().string();
    const std::string wt = f.worktree.string();
    const std::string too_large = "more than git writes there";
    struct Row {
        fs::path file;
        std::string command;
        Json args;
        std::vector<std::string> expected;  // in the answer; "{mtime}" is the file's time
        std::string absent;                 // not in the answer
        bool whole = false;                 // read whole by its rule: its size in memory, at most
    };
    const std::vector<Row> rows = {
        {git_dir / "HEAD", "list_refs", {{"repo", repo}}, {"repo.invalid", "HEAD is", too_large}, {}},
        {git_dir / "refs/heads/loose", "list_refs", {{"repo", repo}}, {"\"fullName\":\"refs/heads/main\""}, "loose"},
        {git_dir / "packed-refs", "list_refs", {{"repo", repo}}, {"repo.invalid", "packed-refs is damaged"}, {}},
        {git_dir / "objects/info/alternates", "list_refs", {{"repo", repo}}, {"repo.invalid", "alternates is"}, {}},
        {git_dir / "config", "list_refs", {{"repo", repo}}, {"\"fullName\":\"refs/heads/main\""}, {}, true},
        {git_dir / "logs/refs/stash", "list_refs", {{"repo", repo}}, {"\"fullName\":\"refs/heads/main\""}, {}, true},
        {git_dir / "FETCH_HEAD",
         "refresh_repository",
         {{"path", repo}, {"dirty", false}},
         {"\"fetchedAt\":{mtime}"},
         {}},
        {git_dir / "FETCH_HEAD", "remotes", {{"repo", repo}}, {"\"fetchedAt\":null"}, {}, true},
        {git_dir / "MERGE_HEAD", "operation_sides", {{"repo", repo}}, {"null"}, "ours"},
        {git_dir / "MERGE_MSG", "commit_context", {{"repo", repo}}, {"\"preparedMessage\":null"}, {}},
        {git_dir / "BISECT_START", "cleanup_candidates", {{"repo", repo}}, {"\"candidates\":"}, "\"code\""},
        {git_dir / "worktrees/wt/gitdir", "list_worktrees", {{"repo", repo}}, {"\"isMain\":true"}, wt},
        {git_dir / "worktrees/wt/commondir", "list_worktrees", {{"repo", repo}}, {"\"isMain\":true"}, wt},
        {git_dir / "worktrees/wt/HEAD", "list_worktrees", {{"repo", repo}}, {wt, "\"head\":null"}, {}},
        {git_dir / "worktrees/wt/locked", "list_worktrees", {{"repo", repo}}, {"\"locked\":true"}, "kept"},
        {git_dir / "worktrees/wt/HEAD", "list_refs", {{"repo", wt}}, {"repo.invalid", "HEAD is", too_large}, {}},
        {git_dir / "worktrees/wt/commondir", "list_refs", {{"repo", wt}}, {"repo.invalid", "commondir is"}, {}},
        {git_dir / "worktrees/wt/gitdir", "list_refs", {{"repo", wt}}, {"repo.invalid", "gitdir is"}, {}},
        {f.worktree / ".git", "list_refs", {{"repo", wt}}, {"repo.invalid", ".git is", too_large}, {}},
    };
    const std::uint64_t own = invoke("list_refs", {{"repo", repo}}).peak;
    for (const std::uint64_t size : {64 * kMiB, 2 * kGiB}) {
        for (const Row& row : rows) {
            // A file read whole costs its size: shown at 64 MiB, not worth 2 GiB of the suite's memory.
            if (row.whole && size > 64 * kMiB) continue;
            SCOPED_TRACE(row.file.string() + " of " + std::to_string(size) + " bytes, " + row.command);
            Grown grown(row.file, size);
            const Answer answer = invoke(row.command, row.args);
            for (std::string expected : row.expected) {
                if (auto at = expected.find("{mtime}"); at != std::string::npos)
                    expected.replace(at, 7, std::to_string(modified(row.file)));
                EXPECT_NE(answer.out.find(expected), std::string::npos) << expected << " in " << answer.out;
            }
            if (!row.absent.empty()) {
                EXPECT_EQ(answer.out.find(row.absent), std::string::npos) << row.absent << " in " << answer.out;
            }
            // A file read whole lies in huge pages: its size rounded up to 2 MiB, and as much again to align them.
            const std::uint64_t most = row.whole ? 2 * size + 4 * kMiB : size / 8;
            if (kPeakIsTheProgramsOwn) {
                EXPECT_LT(answer.peak, own + most) << "peak " << answer.peak << " bytes, the process alone " << own;
            }
        }
    }
}

}  // namespace
