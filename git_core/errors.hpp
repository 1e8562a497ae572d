// The engine's one error: twenty kinds, each with its own fields and one
// fixed English message. The command layer gives each kind its code by type.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace git_core {

struct RepoNotFound {
    std::filesystem::path path;
};
struct RepoInvalid {
    std::filesystem::path path;
    std::string reason;
};
struct CorruptObject {
    std::string object;
    std::string reason;
};
struct RefNotFound {
    std::string name;
};
struct UnrelatedHistories {
    std::string a;
    std::string b;
};
struct HeadMoved {
    std::string expected;
    std::string actual;
};
struct HeadHeld {
    std::string reason;
};
struct BlobMissing {
    std::string id;
};
struct BlobTooLarge {
    std::uint64_t size;
    std::uint64_t limit;
};
struct BlobUnreadable {
    std::string path;
    std::string reason;
};
struct WorktreeMissingFolder {
    std::filesystem::path path;
};
struct WorktreeDirty {
    std::filesystem::path path;
};
struct GitNotStarted {
    std::string command;
    std::string reason;
};
struct GitFailed {
    std::optional<std::int32_t> exit_code;
    std::string command;
    std::string message;
};
struct StashNotFound {
    std::string stash;
};
struct NotConflicted {
    std::string path;
};
struct ConflictGone {
    std::string path;
};
struct ConflictSubmodule {
    std::string path;
};
struct Cancelled {};
struct Other {
    std::string message;
};

using EngineErrorKind =
    std::variant<RepoNotFound, RepoInvalid, CorruptObject, RefNotFound, UnrelatedHistories, HeadMoved, HeadHeld,
                 BlobMissing, BlobTooLarge, BlobUnreadable, WorktreeMissingFolder, WorktreeDirty, GitNotStarted,
                 GitFailed, StashNotFound, NotConflicted, ConflictGone, ConflictSubmodule, Cancelled, Other>;

struct EngineError {
    EngineErrorKind kind;

    template <class K>
    requires std::is_constructible_v<EngineErrorKind, K> &&
        (!std::is_same_v<std::decay_t<K>, EngineError>)EngineError(K k)
        : kind(std::move(k)) {}  // NOLINT: implicit on purpose, `return RefNotFound{..}`

    std::size_t kind_number() const { return kind.index(); }
    std::string message() const;
    // The text that fills the message's last placeholder, for the five kinds
    // whose command error carries a detail; nothing for the others.
    std::optional<std::string> detail() const;

    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }
    template <class K>
    const K* as() const {
        return std::get_if<K>(&kind);
    }

    static EngineError other(std::string message) { return Other{std::move(message)}; }
};

template <class T>
using Result = std::expected<T, EngineError>;

inline std::unexpected<EngineError> fail(EngineError e) { return std::unexpected<EngineError>(std::move(e)); }

// Path text as shown in messages: lossy UTF-8.
std::string path_text(const std::filesystem::path& p);

}  // namespace git_core
