// The one failure record a command reports: a stable code, a sentence for
// people and an optional detail. Every failure leaves a command as this.
#pragma once

#include "git_core/errors.hpp"
#include "repo_index/database.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct CommandError {
    std::string code;
    std::string message;
    std::optional<std::string> detail;

    // "ipc.invalid_argument": `name` is the argument key (dotted for a field
    // inside an argument), `rule` the broken rule, kept as the detail.
    static CommandError invalid_argument(std::string_view name, std::string_view rule);
    static CommandError from_engine(git_core::EngineError error);
    static CommandError from_index(repo_index::IndexError error);
    static CommandError internal(std::string message);

    // {code, message[, detail]}: detail only when present, even when empty.
    nlohmann::ordered_json serialize() const;

    bool operator==(const CommandError&) const = default;
};

// Code of the engine error kind with this kind number (its variant index).
std::string_view engine_error_code(std::size_t kind_number);

template <class T>
using CommandResult = std::expected<T, CommandError>;

inline std::unexpected<CommandError> fail(CommandError e) { return std::unexpected<CommandError>(std::move(e)); }

}  // namespace app
