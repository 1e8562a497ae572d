// Finding and choosing the git program: probe a program's "--version", try a
// list of candidates, and store the user's choice in the program slot.
#pragma once

#include "git_core/cli/runner.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace git_core::cli {

struct GitInfo {
    std::string path;     // "git" when found through PATH, else the program's path (raw bytes: the
                          // command refuses one that is not valid UTF-8)
    std::string version;  // "git version ..."
};

inline constexpr std::chrono::seconds kProbeLimit{5};

// Runs `program --version` (5 s limit) and answers its first line when it
// reads "git version ...".
Result<std::string> probe_version(const std::filesystem::path& program, const ReadCancelFlag& cancel);

// The stored program (or "git"), "git", /usr/bin/git, /usr/local/bin/git,
// $HOME/.local/bin/git.
std::vector<std::filesystem::path> detect_candidates(const GitProgram& git);

// The first candidate that answers like git; the last failure otherwise.
// Stores nothing.
Result<GitInfo> detect_git(const GitProgram& git, const ReadCancelFlag& cancel);

// Probes `program` (nothing: git from PATH) and stores it when it works and
// this call is still the latest; a blank choice clears the slot at once.
// `program` is already trimmed and validated by the command.
Result<GitInfo> set_git_executable(GitProgram& git, std::optional<std::string> program, const ReadCancelFlag& cancel);

// A program text as stored: a bare name unchanged, any other path absolute.
std::filesystem::path decide_program(const std::string& text);

}  // namespace git_core::cli
