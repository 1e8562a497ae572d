/*
 * Turns an engine error into text. EngineError::message visits the variant with one overload per
 * kind, and each overload formats that kind's fields into a fixed sentence; detail picks out the
 * raw reason for some kinds, so a caller can show it apart from the sentence. Filesystem paths go
 * through path_text first, since they may hold bytes that are not valid UTF-8.
 */
#include "git_core/errors.hpp"

#include <fmt/format.h>

#include "git_core/text.hpp"

namespace git_core {

std::string path_text(const std::filesystem::path& p) {
    // Linux paths are bytes; what is not valid UTF-8 shows as U+FFFD.
    return lossy_utf8(p.native());
}

namespace {
// std::visit needs a call operator that accepts each alternative, so a kind added to
// EngineErrorKind without an overload here does not compile.
struct MessageOf {
    std::string operator()(const RepoNotFound& e) const {
        return fmt::format("no Git repository found at or above {}", path_text(e.path));
    }
    std::string operator()(const RepoInvalid& e) const {
        return fmt::format("the repository at {} could not be opened: {}", path_text(e.path), e.reason);
    }
    std::string operator()(const CorruptObject& e) const {
        return fmt::format("object {} is missing or corrupt: {}", e.object, e.reason);
    }
    std::string operator()(const RefNotFound& e) const { return fmt::format("ref {} was not found", e.name); }
    std::string operator()(const UnrelatedHistories& e) const {
        return fmt::format("{} and {} have unrelated histories", e.a, e.b);
    }
    std::string operator()(const HeadMoved& e) const {
        // An empty actual id stands for a HEAD without a commit: expected "abc" then gives "HEAD
        // moved: it names no commit, not at abc", while actual "def" gives "HEAD moved: it is at
        // def, not at abc".
        std::string where = e.actual.empty() ? "it names no commit" : fmt::format("it is at {}", e.actual);
        return fmt::format("HEAD moved: {}, not at {}", where, e.expected);
    }
    std::string operator()(const HeadHeld& e) const { return fmt::format("HEAD is held: {}", e.reason); }
    std::string operator()(const BlobMissing& e) const { return fmt::format("blob {} is missing", e.id); }
    std::string operator()(const BlobTooLarge& e) const {
        return fmt::format("the file is {} bytes, over the {}-byte limit", e.size, e.limit);
    }
    std::string operator()(const BlobUnreadable& e) const {
        return fmt::format("could not read {}: {}", e.path, e.reason);
    }
    std::string operator()(const WorktreeMissingFolder& e) const {
        return fmt::format("the worktree folder {} is missing", path_text(e.path));
    }
    std::string operator()(const WorktreeDirty& e) const {
        return fmt::format("the worktree {} has uncommitted changes", path_text(e.path));
    }
    std::string operator()(const GitNotStarted& e) const {
        return fmt::format("git could not be started ({}): {}", e.command, e.reason);
    }
    // The exit code is not part of the text; a caller that needs it reads the field.
    std::string operator()(const GitFailed& e) const { return fmt::format("git {} failed: {}", e.command, e.message); }
    std::string operator()(const StashNotFound& e) const {
        return fmt::format("stash {} is no longer in the stash list", e.stash);
    }
    std::string operator()(const NotConflicted& e) const {
        return fmt::format("{} has no conflict to take a side of", e.path);
    }
    std::string operator()(const ConflictGone& e) const {
        return fmt::format("the conflict of {} cannot be brought back: git no longer holds its sides", e.path);
    }
    std::string operator()(const ConflictSubmodule& e) const {
        return fmt::format("{} is a submodule: check out the commit wanted inside it, then mark it resolved", e.path);
    }
    std::string operator()(const Cancelled&) const { return "operation cancelled"; }
    std::string operator()(const Other& e) const { return fmt::format("git operation failed: {}", e.message); }
};
}  // namespace

std::string EngineError::message() const { return std::visit(MessageOf{}, kind); }

// as() gives null unless the error holds that kind, so at most one branch applies. Each returned
// string is also the end of that kind's message, so changing the order of placeholders there
// breaks the pairing. HeadHeld and Other end in free text too but give nothing here.
std::optional<std::string> EngineError::detail() const {
    if (auto* e = as<RepoInvalid>()) return e->reason;
    if (auto* e = as<CorruptObject>()) return e->reason;
    if (auto* e = as<BlobUnreadable>()) return e->reason;
    if (auto* e = as<GitNotStarted>()) return e->reason;
    if (auto* e = as<GitFailed>()) return e->message;
    return std::nullopt;
}

}  // namespace git_core
