/*
 * Turns failures of the git engine and of the index into CommandError records, and writes those as
 * JSON. Engine kinds get their codes from overloads picked by type, used in two ways: at run time
 * by visiting the variant an error holds, and at compile time to fill a table that
 * engine_error_code reads by variant index. Index errors go through a visitor that builds the
 * whole record.
 */
#include "app/errors.hpp"

#include <array>
#include <type_traits>
#include <utility>
#include <fmt/format.h>

namespace app {

namespace {
using std::type_identity;
using git_core::EngineErrorKind;

// The code of each engine error kind, chosen by the kind's type: a kind
// without one does not compile, and the variant's order does not matter.
constexpr std::string_view code_of(type_identity<git_core::RepoNotFound>) { return "repo.not_found"; }
constexpr std::string_view code_of(type_identity<git_core::RepoInvalid>) { return "repo.invalid"; }
constexpr std::string_view code_of(type_identity<git_core::CorruptObject>) { return "repo.corrupt_object"; }
constexpr std::string_view code_of(type_identity<git_core::RefNotFound>) { return "refs.not_found"; }
constexpr std::string_view code_of(type_identity<git_core::UnrelatedHistories>) { return "refs.unrelated_histories"; }
constexpr std::string_view code_of(type_identity<git_core::HeadMoved>) { return "refs.head_moved"; }
constexpr std::string_view code_of(type_identity<git_core::HeadHeld>) { return "refs.head_held"; }
constexpr std::string_view code_of(type_identity<git_core::BlobMissing>) { return "diff.blob_missing"; }
constexpr std::string_view code_of(type_identity<git_core::BlobTooLarge>) { return "blob.too_large"; }
constexpr std::string_view code_of(type_identity<git_core::BlobUnreadable>) { return "blob.unreadable"; }
constexpr std::string_view code_of(type_identity<git_core::WorktreeMissingFolder>) { return "worktree.missing_folder"; }
constexpr std::string_view code_of(type_identity<git_core::WorktreeDirty>) { return "worktree.dirty"; }
constexpr std::string_view code_of(type_identity<git_core::GitNotStarted>) { return "git.not_started"; }
constexpr std::string_view code_of(type_identity<git_core::GitFailed>) { return "git.cli_failed"; }
constexpr std::string_view code_of(type_identity<git_core::StashNotFound>) { return "stash.not_found"; }
constexpr std::string_view code_of(type_identity<git_core::NotConflicted>) { return "conflict.not_conflicted"; }
constexpr std::string_view code_of(type_identity<git_core::ConflictGone>) { return "conflict.gone"; }
constexpr std::string_view code_of(type_identity<git_core::ConflictSubmodule>) { return "conflict.submodule"; }
constexpr std::string_view code_of(type_identity<git_core::Cancelled>) { return "op.cancelled"; }
constexpr std::string_view code_of(type_identity<git_core::Other>) { return "internal"; }

template <std::size_t... I>
constexpr auto codes_by_kind_number(std::index_sequence<I...>) {
    return std::array{code_of(type_identity<std::variant_alternative_t<I, EngineErrorKind>>{})...};
}
constexpr auto kCodesByKindNumber = codes_by_kind_number(
    std::make_index_sequence<std::variant_size_v<EngineErrorKind>>{});

// Visiting recovers the held type, and the type_identity tag then selects one of the overloads
// above rather than this function again.
std::string_view code_of(const EngineErrorKind& kind) {
    return std::visit([]<class K>(const K&) { return code_of(type_identity<K>{}); }, kind);
}

// Takes its errors by non-const reference, so from_index has to visit an lvalue. An IndexError
// alternative that no overload here accepts stops the build.
struct IndexErrorRecord {
    CommandError operator()(repo_index::DatabaseError& e) const { return database(e.text); }
    CommandError operator()(repo_index::DatabaseOpenError& e) const { return database(e.text); }
    CommandError operator()(repo_index::FolderError& e) const {
        return {"index.folder", fmt::format("cannot read {}: {}", git_core::path_text(e.folder), e.reason),
                std::nullopt};
    }
    // A cancelled scan has the same code as the engine's Cancelled, so a check for "op.cancelled"
    // covers both.
    CommandError operator()(repo_index::ScanCancelled&) const {
        return {"op.cancelled", "the scan was cancelled", std::nullopt};
    }
    // Both database failures use this record, so the code alone does not tell a failed open from
    // another database error.
    static CommandError database(const std::string& text) {
        return {"index.database", fmt::format("index database error: {}", text), std::nullopt};
    }
};
}  // namespace

// A number past the table, such as the table's own size, gets "internal", the same code as the
// Other kind.
std::string_view engine_error_code(std::size_t kind_number) {
    return kind_number < kCodesByKindNumber.size() ? kCodesByKindNumber[kind_number] : "internal";
}

// The message names only the argument: the name "path" gives "Invalid argument path", and the rule
// appears in the detail alone.
CommandError CommandError::invalid_argument(std::string_view name, std::string_view rule) {
    return {"ipc.invalid_argument", fmt::format("Invalid argument {}", name), std::string(rule)};
}

CommandError CommandError::from_engine(git_core::EngineError error) {
    return {std::string(code_of(error.kind)), error.message(), error.detail()};
}

CommandError CommandError::from_index(repo_index::IndexError error) { return std::visit(IndexErrorRecord{}, error); }

CommandError CommandError::internal(std::string message) { return {"internal", std::move(message), std::nullopt}; }

nlohmann::ordered_json CommandError::serialize() const {
    // An ordered object keeps insertion order, so the members are written as code, message,
    // detail.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = code;
    out["message"] = message;
    if (detail) out["detail"] = *detail;
    return out;
}

}  // namespace app
