// A prepared git command line: program, arguments, folder and environment,
// plus the texts that describe it (command text, short durations).
#pragma once

#include "git_core/cli/program.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {
struct SpawnRequest;
}

namespace git_core::cli {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

enum class Prompts { Allowed, Never };
std::string_view prompts_text(Prompts p);  // "Allowed" / "Never"

// Variables that would point git at another repository, index or object store.
inline constexpr std::string_view kRemovedVariables[] = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_INDEX_FILE",
    "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_NAMESPACE",  "GIT_PREFIX",           "GIT_CEILING_DIRECTORIES",
};

struct GitCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> cwd;
    // In order; a later entry for the same name wins. nullopt removes the name.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    bool stdin_null = true;
    // Where the run counts among those that may take a lock; without it a
    // lock left by a signal is never taken for this run's (left_locks.hpp).
    LockTakers* lock_takers = nullptr;
    // Where the child is listed while it runs (the program slot's); none: nowhere.
    std::shared_ptr<platform::ChildGroups> children;

    GitCommand& set_env(std::string name, std::string value);
    GitCommand& remove_env(std::string name);
    GitCommand& set_envs(const EnvPairs& pairs);
    // Whether the command itself gives `name` a value (byte-for-byte name match).
    bool sets_env(std::string_view name) const;
    // The child's whole environment: ours with the command's changes applied.
    std::vector<std::string> environment() const;
};

// `program`, then `args`, in `cwd`, prepared.
GitCommand git_command(const GitProgram& program, const std::filesystem::path& cwd,
                       const std::vector<std::string>& args);
// Null standard input; the removed variables dropped unless the command sets them itself.
void prepare_command(GitCommand& command);

// GIT_TERMINAL_PROMPT, GIT_EDITOR, GIT_SEQUENCE_EDITOR, LC_ALL.
EnvPairs base_env();
// The base pairs, then the no-prompt pairs when prompts are Never.
EnvPairs child_env(Prompts prompts);
// The ask-pass program that answers every question with a failure.
const std::string& askpass_program();

// The spawn request for `command`: the program resolved once against the
// absolute PATH entries (never the working folder); git gets SIGTERM when
// the thread that started it ends, so it never outlives the program.
std::expected<platform::SpawnRequest, std::error_code> spawn_request(const GitCommand& command);

// Every URL's user information in `argument` shown as "***".
std::string redact_url(std::string_view argument);
// The arguments, redacted, joined by single spaces.
std::string display_args(const std::vector<std::string>& args);
// The bracketed, quoted, redacted list for log fields.
std::string args_field(const std::vector<std::string>& args);
// A path's quoted form for log fields.
std::string path_field(const std::filesystem::path& p);

// "5s", "1.5s", "250ms", "0ns".
std::string short_duration(std::chrono::nanoseconds d);

}  // namespace git_core::cli
