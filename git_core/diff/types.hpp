// What a diff compares, how it is computed, and the messages between a diff
// worker thread and the command side.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/diff/records.hpp"
#include "git_core/errors.hpp"
#include "platform/thread_queue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct git_repository;

namespace git_core::diff {

// The worker and the command side talk over unbounded queues: a send
// never waits.
using platform::Receiver;
using platform::Sender;

struct BaseHead {
    bool operator==(const BaseHead&) const = default;
};
struct BaseIndex {
    bool operator==(const BaseIndex&) const = default;
};
struct BaseRevision {
    std::string rev;
    bool operator==(const BaseRevision&) const = default;
};
using WorkingTreeBase = std::variant<BaseHead, BaseIndex, BaseRevision>;

struct CommitTarget {
    std::string hash;
    bool operator==(const CommitTarget&) const = default;
};
struct CommitsTarget {
    std::string from;
    std::string to;
    bool operator==(const CommitsTarget&) const = default;
};
struct RangeTarget {
    std::string from;
    std::string to;
    bool three_dot = false;
    bool operator==(const RangeTarget&) const = default;
};
struct WorkingTreeTarget {
    WorkingTreeBase base;
    bool operator==(const WorkingTreeTarget&) const = default;
};
struct IndexTarget {
    bool operator==(const IndexTarget&) const = default;
};
// As the front end sends it; the resolved form (revision texts replaced by
// full ids, ranges turned into commits) uses the same type without Range.
using DiffTarget = std::variant<CommitTarget, CommitsTarget, RangeTarget, WorkingTreeTarget, IndexTarget>;

// The log form: `Commit { hash: "x" }`, `Index`, ...
std::string target_log_text(const DiffTarget& target);
bool is_working_tree(const DiffTarget& target);

struct DiffOptions {
    bool renames = true;
    std::uint8_t similarity = 50;
    std::uint32_t context = 3;
    bool intra_line = true;
    bool ignore_whitespace = false;
    // Off: the records keep their counts, ids and flags but carry no hunks, so
    // a list of thousands of files reaches the page small; the hunks of the
    // file shown are asked for by path.
    bool hunks = true;
    bool operator==(const DiffOptions&) const = default;
};
std::string options_log_text(const DiffOptions& options);

inline constexpr std::uint32_t kMaxContext = 1000;
inline constexpr std::uint64_t kDiffPageSize = 200;
inline constexpr std::size_t kRestrictedMaxFiles = 200;

// A diff asked for a list of paths (diff_paths).
struct Restriction {
    std::vector<std::string> pathspecs;  // literal pathspecs, sorted, unique
    std::vector<std::string> prefixes;   // requested paths without trailing "/"
    std::vector<std::string> exact;      // must equal a changed path byte for byte
};

struct PageRequest {
    cli::ReadCancelHandle cancel;
    std::uint64_t start = 0;
    std::uint64_t count = 0;
};

struct PageBatch {
    std::vector<FileDiff> files;
    std::uint32_t additions = 0;
    std::uint32_t deletions = 0;
};

// Writes a finished record's text (its instalment's JSON, from the command side) on
// the worker, so that the writing of one file runs beside the building of
// the next.
using RecordWriter = std::string (*)(const FileDiff&);

// Untracked files that git's status names, for a list without hunks of the
// work tree against the index: the files the engine reads itself, and the
// folders of nested repositories, which libgit2 lists.
struct UntrackedList {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};
// Nothing when git's status could not name them: libgit2 walks for them.
using UntrackedReply = std::optional<UntrackedList>;

using PreparedReply = Result<std::uint64_t>;
using BatchReply = Result<PageBatch>;

struct DiffJob {
    Sender<PreparedReply> prepared;
    Receiver<PageRequest> requests;
    Sender<BatchReply> batches;
    std::optional<std::vector<std::string>> paths;
    // Set: the untracked files come from git's status, through this, and
    // `paths` narrows the tracked ones only. The plan may send them while
    // the worker diffs the tracked files; closed unsent, the job is cancelled.
    std::optional<Receiver<UntrackedReply>> untracked;
    std::optional<Restriction> only;
    DiffTarget target;  // resolved
    DiffOptions options;
    bool attribute_flag = false;
    // Set when the plan's cached flag is stale and the worker reads the
    // index anyway (the work tree): the worker works the flag out from its
    // own index and stores it in the plan's cache, and `attribute_flag` is
    // not used. The plan waits for the prepared reply, so what it captures lives.
    std::function<bool(git_repository*)> attribute_flag_work;
    RecordWriter write_ahead = nullptr;  // none: records go without `rendered`
    // The plan's cancel flag, looked at while the diff is prepared; the plan
    // waits for the prepared reply, so it lives as long as it is read.
    const cli::ReadCancelFlag* cancel = nullptr;
};

// 32-bit line counts saturate instead of wrapping.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
    std::uint64_t s = static_cast<std::uint64_t>(a) + b;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace git_core::diff
