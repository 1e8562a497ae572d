/*
 * Works out which lock files a git command could leave behind and removes those that can be pinned
 * on it. git_dirs reads the folders from the command line, lock_files names the locks in them, and
 * LockWatch notes each lock's identity before the run and compares it afterwards. The watch must
 * therefore be built before git starts, and after_signal called only once it has ended. LockTakers
 * supplies the other half of the proof, that no sibling run shared the repository.
 */
#include "git_core/cli/left_locks.hpp"

#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace git_core::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "git_core::cli";

// lstat looks at a symbolic link itself, not its target; any failure counts as no file.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

// The first line of a small file, without its end; nothing when unreadable.
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return std::string(trim(line));
}

fs::path under(const fs::path& base, const fs::path& p) { return p.is_absolute() ? p : base / p; }

std::optional<fs::path> dot_git_at_or_above(fs::path folder) {
    for (;;) {
        fs::path dot_git = folder / ".git";
        struct stat st;
        if (::stat(dot_git.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return dot_git;
            // A linked worktree's ".git" file: "gitdir: <its folder>".
            auto line = first_line(dot_git);
            if (!line || !line->starts_with("gitdir: ")) return std::nullopt;
            return under(folder, line->substr(8));
        }
        // The root has no relative part, so the climb ends there after its own ".git" was tried.
        if (!folder.has_relative_path()) return std::nullopt;
        folder = folder.parent_path();
    }
}

}  // namespace

std::optional<GitDirs> git_dirs(const GitCommand& command) {
    std::error_code ec;
    fs::path folder = command.cwd ? *command.cwd : fs::current_path(ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> own;
    for (std::size_t i = 0; i < command.args.size(); ++i) {
        const std::string& a = command.args[i];
        if ((a == "-c" || a == "-C") && i + 1 < command.args.size()) {
            // Repeated -C options add up: from /r, "-C a -C b" gives /r/a/b, while an absolute one
            // starts afresh.
            if (a == "-C") folder = under(folder, command.args[i + 1]);
            ++i;
            continue;
        }
        if (!a.starts_with("-")) break;  // the subcommand
        if (a == "--no-optional-locks") return std::nullopt;
        if (a.starts_with("--git-dir=")) own = a.substr(10);
    }
    // Resolved after the loop, so a relative --git-dir counts from the folder that all the -C
    // options lead to.
    if (own) own = under(folder, *own);
    else own = dot_git_at_or_above(folder);
    if (!own) return std::nullopt;
    // For a linked worktree, own /r/.git/worktrees/w with a commondir of "../.." gives /r/.git/;
    // without that file both folders are the same.
    auto common = first_line(*own / "commondir");
    return GitDirs{*own, common ? under(*own, *common).lexically_normal() : *own};
}

std::vector<fs::path> lock_files(const GitDirs& dirs) {
    std::vector<fs::path> files{dirs.own / "index.lock", dirs.own / "HEAD.lock"};
    if (auto head = first_line(dirs.own / "HEAD"); head && head->starts_with("ref: refs/heads/")) {
        // Dropping "ref: " (5 characters) turns "ref: refs/heads/main" into refs/heads/main.lock
        // under the common folder. A detached HEAD names no branch and adds nothing.
        std::string ref = head->substr(5);
        if (ref.find("..") == std::string::npos) files.push_back(dirs.common / (ref + ".lock"));
    }
    files.push_back(dirs.common / "packed-refs.lock");
    files.push_back(dirs.common / "config.lock");
    return files;
}

LockWatch::LockWatch(const GitCommand& command) {
    auto dirs = git_dirs(command);
    if (!dirs) return;
    // In before the files are noted: a run that starts after the look counts as sharing the repository.
    takers_ = command.lock_takers;
    if (takers_) {
        std::error_code ec;
        // Resolves links, so two spellings of one folder share a key and their runs are counted
        // together.
        fs::path key = fs::weakly_canonical(dirs->common, ec);
        ticket_ = takers_->enter(ec ? dirs->common.lexically_normal().native() : key.native());
    }
    for (fs::path& file : lock_files(*dirs)) {
        auto before = identity(file);
        files_.push_back({std::move(file), before});
    }
}

LockWatch::~LockWatch() { (void)leave(); }

bool LockWatch::leave() {
    // Without a ticket nothing proves the run was alone, so the answer is false and each lock
    // found is kept.
    if (!takers_ || !ticket_) return false;
    bool alone = takers_->leave(*ticket_);
    // Cleared so that the destructor, coming after after_signal, does not leave a second time and
    // spoil the count.
    ticket_.reset();
    return alone;
}

std::vector<fs::path> LockWatch::after_signal() {
    bool alone = leave();
    std::vector<fs::path> kept;
    for (const Seen& seen : files_) {
        auto now = identity(seen.file);
        if (!now) continue;
        // Absent before or a different device and inode now means it was created during the run;
        // the same pair means it was there already.
        bool made_during_run = !seen.before || *seen.before != *now;
        // ENOENT counts as removed, since the lock is gone either way.
        if (made_during_run && alone && (::unlink(seen.file.c_str()) == 0 || errno == ENOENT)) {
            platform::log::event(kTarget, platform::log::Level::info, "removed the lock a git ended by a signal left",
                                 {{"file", path_field(seen.file)}});
            continue;
        }
        kept.push_back(seen.file);
    }
    files_.clear();
    return kept;
}

std::string kept_locks_text(const std::vector<fs::path>& kept) {
    std::string text;
    for (const fs::path& file : kept)
        text += fmt::format(
            "; {} is left, and git refuses to write while it is there: remove it if no git is running "
            "(it may be another git's lock, so it was kept)",
            file.native());
    return text;
}

}  // namespace git_core::cli
