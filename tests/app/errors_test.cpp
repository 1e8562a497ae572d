/*
 * Checks how engine and index failures become one kind of error record. from_engine and from_index
 * choose a code, a message and sometimes a detail, and serialize turns the record into JSON. The
 * tests compare whole records or dumped text, so wording and key order count as much as the codes.
 * Engine kinds are also numbered, and the table from number to code has to agree with from_engine.
 */
#include "app/errors.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <utility>

namespace {

using app::CommandError;

// A missing detail drops the key, while an empty string is still a detail and is written as "".
// The GitFailed row in FromEngine depends on that difference.
TEST(CommandError, SerialisesDetailOnlyWhenPresent) {
    EXPECT_EQ(CommandError::internal("x").serialize().dump(), R"({"code":"internal","message":"x"})");
    CommandError empty_detail{"git.cli_failed", "git a failed: ", std::string()};
    EXPECT_EQ(empty_detail.serialize().dump(), R"({"code":"git.cli_failed","message":"git a failed: ","detail":""})");
}

TEST(CommandError, InvalidArgument) {
    auto e = CommandError::invalid_argument("branches.name", "starts with a plus");
    EXPECT_EQ(
        e.serialize().dump(),
        R"({"code":"ipc.invalid_argument","message":"Invalid argument branches.name","detail":"starts with a plus"})");
}

TEST(CommandError, FromEngine) {
    struct Case {
        git_core::EngineError error;
        CommandError expected;
    };
    // The engine's reason may go to the message alone or to both places: RepoInvalid repeats "bad"
    // in each, while Other keeps "odd" in the message. GitFailed turns its empty text into an
    // empty detail, not nullopt, and its number 1 appears nowhere in the record.
    const Case cases[] = {
        {git_core::RepoNotFound{"/x"}, {"repo.not_found", "no Git repository found at or above /x", std::nullopt}},
        {git_core::RepoInvalid{"/x", "bad"}, {"repo.invalid", "the repository at /x could not be opened: bad", "bad"}},
        {git_core::GitFailed{1, "fetch", ""}, {"git.cli_failed", "git fetch failed: ", ""}},
        {git_core::GitNotStarted{"status", "ENOENT"},
         {"git.not_started", "git could not be started (status): ENOENT", "ENOENT"}},
        {git_core::StashNotFound{"stash@{1}"},
         {"stash.not_found", "stash stash@{1} is no longer in the stash list", std::nullopt}},
        {git_core::Cancelled{}, {"op.cancelled", "operation cancelled", std::nullopt}},
        {git_core::Other{"odd"}, {"internal", "git operation failed: odd", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandError::from_engine(c.error), c.expected) << c.expected.code;
}

TEST(CommandError, EngineCodeTableFollowsKindNumbers) {
    // Fixed positions catch a kind inserted in the middle, which shifts the codes after it: a new
    // kind at 8 would move blob.too_large to 9.
    EXPECT_EQ(app::engine_error_code(0), "repo.not_found");
    EXPECT_EQ(app::engine_error_code(8), "blob.too_large");
    EXPECT_EQ(app::engine_error_code(13), "git.cli_failed");
    EXPECT_EQ(app::engine_error_code(17), "conflict.submodule");
    EXPECT_EQ(app::engine_error_code(19), "internal");
}

TEST(CommandError, EveryEngineKindHasItsCode) {
    using namespace git_core;
    const std::pair<EngineError, std::string_view> cases[] = {
        {RepoNotFound{"/x"}, "repo.not_found"},
        {RepoInvalid{"/x", "r"}, "repo.invalid"},
        {CorruptObject{"abc", "r"}, "repo.corrupt_object"},
        {RefNotFound{"main"}, "refs.not_found"},
        {UnrelatedHistories{"a", "b"}, "refs.unrelated_histories"},
        {HeadMoved{"a", "b"}, "refs.head_moved"},
        {HeadHeld{"r"}, "refs.head_held"},
        {BlobMissing{"abc"}, "diff.blob_missing"},
        {BlobTooLarge{2, 1}, "blob.too_large"},
        {BlobUnreadable{"f", "r"}, "blob.unreadable"},
        {WorktreeMissingFolder{"/w"}, "worktree.missing_folder"},
        {WorktreeDirty{"/w"}, "worktree.dirty"},
        {GitNotStarted{"status", "r"}, "git.not_started"},
        {GitFailed{1, "fetch", "m"}, "git.cli_failed"},
        {StashNotFound{"stash@{0}"}, "stash.not_found"},
        {NotConflicted{"f"}, "conflict.not_conflicted"},
        {ConflictGone{"f"}, "conflict.gone"},
        {ConflictSubmodule{"f"}, "conflict.submodule"},
        {Cancelled{}, "op.cancelled"},
        {Other{"m"}, "internal"},
    };
    // Gathers distinct kind numbers so that the final count proves coverage: a row listed twice
    // adds nothing, and a new alternative in EngineErrorKind makes the sizes differ until it has a
    // row here.
    std::set<std::size_t> kinds;
    for (const auto& [error, code] : cases) {
        EXPECT_EQ(CommandError::from_engine(error).code, code);
        EXPECT_EQ(app::engine_error_code(error.kind_number()), code);
        kinds.insert(error.kind_number());
    }
    EXPECT_EQ(kinds.size(), std::variant_size_v<EngineErrorKind>);
}

// Both database failures share one code and prefix, so the code can't tell them apart.
// ScanCancelled shares op.cancelled with the engine's Cancelled but keeps its own wording.
TEST(CommandError, FromIndex) {
    using repo_index::IndexError;
    EXPECT_EQ(CommandError::from_index(IndexError{repo_index::DatabaseError{"locked"}}),
              (CommandError{"index.database", "index database error: locked", std::nullopt}));
    EXPECT_EQ(CommandError::from_index(IndexError{repo_index::DatabaseOpenError{"not a database"}}),
              (CommandError{"index.database", "index database error: not a database", std::nullopt}));
    EXPECT_EQ(CommandError::from_index(IndexError{repo_index::FolderError{"/srv/x", "Permission denied"}}),
              (CommandError{"index.folder", "cannot read /srv/x: Permission denied", std::nullopt}));
    EXPECT_EQ(CommandError::from_index(IndexError{repo_index::ScanCancelled{}}),
              (CommandError{"op.cancelled", "the scan was cancelled", std::nullopt}));
}

}  // namespace
