/*
 * Describes a git run and turns it into a request to start a process, and formats arguments, paths
 * and durations as text. A GitCommand holds its environment as an ordered list of changes, where a
 * value sets a name and an empty optional removes it. The list is applied to this process's
 * environment only when spawn_request asks for it, so until then a later change can still override
 * an earlier one.
 */
#include "git_core/cli/command.hpp"

#include "git_core/text.hpp"
#include "platform/process.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <set>

namespace git_core::cli {

std::string_view prompts_text(Prompts p) { return p == Prompts::Allowed ? "Allowed" : "Never"; }

GitCommand& GitCommand::set_env(std::string name, std::string value) {
    env.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Recorded as a change rather than erased from the list, so that it also drops a variable
// inherited from this process.
GitCommand& GitCommand::remove_env(std::string name) {
    env.emplace_back(std::move(name), std::nullopt);
    return *this;
}

GitCommand& GitCommand::set_envs(const EnvPairs& pairs) {
    for (const auto& [n, v] : pairs) set_env(n, v);
    return *this;
}

// Searches from the back because the last change to a name decides. Inherited variables do not
// count, and a name whose last change is a removal gives false.
bool GitCommand::sets_env(std::string_view name) const {
    for (auto it = env.rbegin(); it != env.rend(); ++it)
        if (it->first == name) return it->second.has_value();
    return false;
}

std::vector<std::string> GitCommand::environment() const {
    // Last change per name wins; unchanged names keep their place.
    std::vector<std::pair<std::string, std::optional<std::string>>> last;
    // Setting A, setting B, then removing A leaves two entries, A removed and B set: A is then
    // dropped from the inherited variables and B is added.
    for (const auto& e : env) {
        bool replaced = false;
        for (auto& l : last)
            if (l.first == e.first) {
                l.second = e.second;
                replaced = true;
            }
        if (!replaced) last.push_back(e);
    }
    // Null means the name has no change; a pointer to an empty optional means it is removed.
    // Either kind of change drops the inherited entry below.
    auto change_of = [&](std::string_view name) -> const std::optional<std::string>* {
        for (const auto& l : last)
            if (l.first == name) return &l.second;
        return nullptr;
    };
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const std::string& entry : platform::current_environment()) {
        std::size_t eq = entry.find('=');
        std::string_view name = std::string_view(entry).substr(0, eq);
        if (change_of(name)) continue;
        out.push_back(entry);
    }
    // Set names follow the inherited ones, in the order they were first mentioned.
    for (const auto& [name, value] : last)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

GitCommand git_command(const GitProgram& program, const std::filesystem::path& cwd,
                       const std::vector<std::string>& args) {
    GitCommand c;
    c.program = program.get();
    c.children = program.children();
    c.args.assign(args.begin(), args.end());
    c.cwd = cwd;
    // The command keeps only a pointer, so what it refers to must outlive the command.
    c.lock_takers = &program.lock_takers();
    prepare_command(c);
    return c;
}

void prepare_command(GitCommand& command) {
    command.stdin_null = true;
    // A variable the caller has set is left alone, since a removal added now would be the last
    // change and win. A set_env after this call overrides the removal in the same way.
    for (std::string_view name : kRemovedVariables)
        if (!command.sets_env(name)) command.remove_env(std::string(name));
}

EnvPairs base_env() {
    // Keeps git from waiting for a person: no terminal prompt, and ":" as an editor that returns
    // at once and leaves the text unchanged. LC_ALL=C keeps messages untranslated.
    return {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_EDITOR", ":"}, {"GIT_SEQUENCE_EDITOR", ":"}, {"LC_ALL", "C"}};
}

EnvPairs child_env(Prompts prompts) {
    EnvPairs pairs = base_env();
    if (prompts == Prompts::Never) {
        pairs.emplace_back("GCM_INTERACTIVE", "never");
        pairs.emplace_back("GIT_ASKPASS", "");
        // "force" makes ssh use the askpass program even when it has a terminal. That program
        // fails at once, so a question ends as an error instead of a hang.
        pairs.emplace_back("SSH_ASKPASS_REQUIRE", "force");
        pairs.emplace_back("SSH_ASKPASS", askpass_program());
    }
    return pairs;
}

const std::string& askpass_program() {
    static const std::string program = "/usr/bin/false";
    return program;
}

std::expected<platform::SpawnRequest, std::error_code> spawn_request(const GitCommand& command) {
    // The program is looked up first, and a failure is returned before anything else is built.
    auto resolved = platform::find_program(command.program);
    if (!resolved) return std::unexpected(resolved.error());
    platform::SpawnRequest r;
    r.program = std::move(*resolved);
    r.args = command.args;
    r.cwd = command.cwd;
    r.env = command.environment();
    // A git we started ends with us, SIGTERM so it can remove its locks. The
    // signal comes when the starting thread ends, not only the process: git
    // is started from the blocking pool's threads, which live as long as the
    // runtime and reap their children before their task returns (a walk's
    // git, read across tasks, is stopped with the walk).
    r.parent_death_signal = SIGTERM;
    r.groups = command.children;
    return r;
}

// Masks the user information of each "://" URL in the text: the authority u:p@q@h becomes ***@h.
// Text without "://" comes back unchanged, including the form user@host:path.
std::string redact_url(std::string_view argument) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t scheme_end = argument.find("://", pos);
        if (scheme_end == std::string_view::npos) break;
        std::size_t host_start = scheme_end + 3;
        // The authority ends at the path's first "/" (or where the URL ends).
        std::size_t authority_end = argument.find_first_of("/ \t\r\n", host_start);
        if (authority_end == std::string_view::npos) authority_end = argument.size();
        std::string_view authority = argument.substr(host_start, authority_end - host_start);
        // A password may hold "@": the user information ends at the last one.
        std::size_t at = authority.rfind('@');
        out.append(argument.substr(pos, host_start - pos));
        if (at != std::string_view::npos) {
            out += "***";
            out.append(authority.substr(at));
        } else {
            out.append(authority);
        }
        // Goes on after the authority, so a second URL in the same argument is masked too.
        pos = authority_end;
    }
    out.append(argument.substr(pos));
    return out;
}

// Joined by plain spaces without quoting, so an argument that holds a space cannot be told from
// two. args_field quotes each one instead.
std::string display_args(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ' ';
        out += redact_url(args[i]);
    }
    return out;
}

std::string args_field(const std::vector<std::string>& args) {
    std::string out = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) out += ", ";
        out += quote_field(redact_url(args[i]));
    }
    return out + "]";
}

std::string path_field(const std::filesystem::path& p) { return quote_field(p.native()); }

// Uses the largest unit that fits and drops trailing zeros: 1,500,000 ns gives "1.5ms" and
// 2,000,000 ns gives "2ms". Zero and negative durations give "0ns".
std::string short_duration(std::chrono::nanoseconds d) {
    using i64 = long long;
    i64 ns = d.count();
    if (ns <= 0) return "0ns";
    struct Unit {
        i64 size;
        int digits;
        const char* name;
    };
    static constexpr Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
    for (const Unit& u : units) {
        if (ns < u.size) continue;
        std::string text = fmt::format("{}", ns / u.size);
        // Padded with zeros to the unit's full width. For 1,050,000 ns the rest is 50000, which
        // becomes "050000" and then "1.05ms"; unpadded it would read as 1.5.
        std::string frac = fmt::format("{:0{}}", ns % u.size, u.digits);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        if (!frac.empty()) text += "." + frac;
        return text + u.name;
    }
    return fmt::format("{}ns", ns);
}

}  // namespace git_core::cli
