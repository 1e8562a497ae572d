/*
 * Asks a program for its version and turns the answer into a usable git or an error. Both
 * detect_git and set_git_executable rest on probe_version: the first walks the candidates until
 * one passes and leaves the slot alone, the second probes one choice and writes the slot. A ticket
 * taken before the probe keeps a slow, older choice from overwriting a newer one.
 */
#include "git_core/cli/discovery.hpp"

#include "git_core/text.hpp"
#include "platform/paths.hpp"

#include <fmt/format.h>

namespace git_core::cli {

Result<std::string> probe_version(const std::filesystem::path& program, const ReadCancelFlag& cancel) {
    std::string program_text = path_text(program);
    std::string command_text = fmt::format("{} --version", program_text);
    GitCommand command;
    command.program = program;
    command.args = {"--version"};
    prepare_command(command);

    auto run = run_child(std::move(command), command_text, cancel, kProbeLimit, std::nullopt);
    if (!run) {
        // A GitFailed without an exit code becomes GitNotStarted, which keeps the message; other
        // errors pass through as they are.
        if (auto* f = run.error().as<GitFailed>(); f && !f->exit_code)
            return fail(GitNotStarted{command_text, f->message});
        return fail(std::move(run.error()));
    }
    if (!run->success()) {
        if (run->status) return fail(GitFailed{run->status, command_text, run->err});
        return fail(GitFailed{std::nullopt, command_text, run->err});
    }
    std::string out = lossy_utf8(run->out);
    std::string_view first = out;
    if (auto nl = first.find('\n'); nl != std::string_view::npos) first = first.substr(0, nl);
    std::string line(trim(first));
    // The trim strips a trailing space, so a bare "git version " shrinks to 11 characters and
    // fails; something must follow the prefix.
    if (line.size() >= 12 && line.starts_with("git version ")) return line;
    return fail(GitFailed{0, command_text, fmt::format("{} is not git: it printed {}", program_text, line)});
}

std::vector<std::filesystem::path> detect_candidates(const GitProgram& git) {
    std::vector<std::filesystem::path> list{git.get(), "git", "/usr/bin/git", "/usr/local/bin/git"};
    if (auto home = platform::home_dir()) list.push_back(*home / ".local" / "bin" / "git");
    return list;
}

Result<GitInfo> detect_git(const GitProgram& git, const ReadCancelFlag& cancel) {
    std::vector<std::filesystem::path> failed;
    std::optional<EngineError> last;
    for (const auto& candidate : detect_candidates(git)) {
        // Compared in rebuilt form, so a program that failed is not probed twice: with nothing
        // stored, "git" comes first and second, and the second is skipped.
        auto key = platform::rebuild_from_components(candidate);
        bool seen = false;
        for (const auto& f : failed) seen = seen || f == key;
        if (seen) continue;
        auto version = probe_version(candidate, cancel);
        if (version) return GitInfo{candidate.native(), std::move(*version)};
        // A cancel ends the search at once instead of counting as one more failed candidate.
        if (version.error().is<Cancelled>()) return fail(std::move(version.error()));
        failed.push_back(key);
        last = std::move(version.error());
    }
    return fail(last ? std::move(*last) : EngineError(Cancelled{}));
}

std::filesystem::path decide_program(const std::string& text) {
    std::filesystem::path p(text);
    if (text.find('/') == std::string::npos) return p;  // a bare name: PATH finds it
    if (text.find('\0') != std::string::npos) return p;
    std::error_code ec;
    auto absolute = std::filesystem::absolute(p, ec);
    return ec ? p : absolute;
}

Result<GitInfo> set_git_executable(GitProgram& git, std::optional<std::string> program, const ReadCancelFlag& cancel) {
    // Taken before the probe, so that this call, even one that clears the slot, makes the ticket
    // of each earlier call stale.
    std::uint64_t ticket = git.take_ticket();
    if (!program) {
        git.set(std::nullopt);
        auto version = probe_version("git", cancel);
        if (!version) return fail(std::move(version.error()));
        return GitInfo{"git", std::move(*version)};
    }
    std::filesystem::path chosen = decide_program(*program);
    auto version = probe_version(chosen, cancel);
    if (!version) return fail(std::move(version.error()));
    if (git.is_latest_ticket(ticket)) git.set(chosen);
    return GitInfo{chosen.native(), std::move(*version)};
}

}  // namespace git_core::cli
