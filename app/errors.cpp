#include "app/errors.hpp"

#include <array>
#include <fmt/format.h>

namespace app {

namespace {
constexpr std::array<std::string_view, 20> kEngineCodes = {
    "repo.not_found",           "repo.invalid",       "repo.corrupt_object",    "refs.not_found",
    "refs.unrelated_histories", "refs.head_moved",    "refs.head_held",         "diff.blob_missing",
    "blob.too_large",           "blob.unreadable",    "worktree.missing_folder", "worktree.dirty",
    "git.not_started",          "git.cli_failed",     "stash.not_found",        "conflict.not_conflicted",
    "conflict.gone",            "conflict.submodule", "op.cancelled",           "internal",
};
static_assert(kEngineCodes.size() == std::variant_size_v<git_core::EngineErrorKind>);

struct IndexErrorRecord {
    CommandError operator()(repo_index::DatabaseError& e) const { return database(e.text); }
    CommandError operator()(repo_index::DatabaseOpenError& e) const { return database(e.text); }
    CommandError operator()(repo_index::FolderError& e) const {
        return {"index.folder", fmt::format("cannot read {}: {}", git_core::path_text(e.folder), e.reason), std::nullopt};
    }
    CommandError operator()(repo_index::ScanCancelled&) const {
        return {"op.cancelled", "the scan was cancelled", std::nullopt};
    }
    static CommandError database(const std::string& text) {
        return {"index.database", fmt::format("index database error: {}", text), std::nullopt};
    }
};
}  // namespace

std::string_view engine_error_code(std::size_t kind_number) {
    return kind_number < kEngineCodes.size() ? kEngineCodes[kind_number] : "internal";
}

CommandError CommandError::invalid_argument(std::string_view name, std::string_view rule) {
    return {"ipc.invalid_argument", fmt::format("Invalid argument {}", name), std::string(rule)};
}

CommandError CommandError::from_engine(git_core::EngineError error) {
    return {std::string(engine_error_code(error.kind_number())), error.message(), error.detail()};
}

CommandError CommandError::from_index(repo_index::IndexError error) {
    return std::visit(IndexErrorRecord{}, error);
}

CommandError CommandError::internal(std::string message) { return {"internal", std::move(message), std::nullopt}; }

nlohmann::ordered_json CommandError::serialize() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = code;
    out["message"] = message;
    if (detail) out["detail"] = *detail;
    return out;
}

}  // namespace app
