/*
 * Opens a path on disk in an outside program built from the caller's command templates.
 * open_external checks the arguments and hands the work to the runtime's blocking side, where
 * open_with tries the templates in order: each is split into words, has its placeholders filled,
 * is checked against the shells it names and is then started. The first start that succeeds ends
 * the search and its words are the answer. Each failure before it leaves one line of text,
 * reported only when no template starts. Splitting comes before filling, so blanks or quotes in a
 * path cannot make new words.
 */
#include "app/commands/external.hpp"

#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/runtime.hpp"
#include "platform/log.hpp"
#include "platform/process.hpp"
#include "platform/threads.hpp"
#include "text/char_class.hpp"
#include "text/log_quote.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>

namespace app::external {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::external";

// Control characters are absent from these three sets because unsafe_character refuses them
// whichever shell is named.
constexpr std::u32string_view kPosixShell = U";&|$`(){}<>\"'\\*?[]~!#";
constexpr std::u32string_view kPowerShell = U";&|$`(){}<>\"'@#";
// cmd expands variables written with % or !, and ^ is its escape character, so these count here
// besides the operators.
constexpr std::u32string_view kCmd = U"&|<>^%!\"()";

// The search resumes after the inserted text, so a replacement that contains `from` (";" to "\;")
// is not matched again, which would never end. `from` must not be empty: an empty string matches
// at every position.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Every shell a template names, in any word or in any command line held
// inside a word ("sh -c 'vim {path}'" handed to a terminal), so a path never
// reaches a shell unchecked.
std::u32string shells_named(const std::vector<std::string>& words_before, const std::string& first_after) {
    // The union of the sets of all shells found; a character listed twice does no harm, as the set
    // is only searched.
    std::u32string refused;
    auto add = [&](std::string_view token) {
        if (auto set = shell_characters(program_name(token))) refused += *set;
    };
    // The program's word is also taken after filling, because a template that starts with {path}
    // names its program only then.
    add(first_after);
    for (const std::string& word : words_before) {
        std::size_t start = 0;
        // Cutting at quotes and operators as well as blanks finds shells inside one word: "sh -c
        // 'vim {path}'" gives sh, -c, vim and {path}, of which only sh adds a set.
        constexpr std::string_view kCuts = " \t\r\n\v\f'\"`();&|";
        while (start <= word.size()) {
            std::size_t end = word.find_first_of(kCuts, start);
            if (end == std::string::npos) end = word.size();
            if (end > start) add(std::string_view(word).substr(start, end - start));
            start = end + 1;
        }
    }
    return refused;
}

// The first character of `path` that the shells would read, if any.
std::optional<char32_t> unsafe_character(std::string_view path, std::u32string_view refused) {
    // Goes by code points, not bytes, so the character reported is a whole one even outside ASCII.
    for (char32_t c : text::code_points(path))
        if (text::is_control(c) || refused.find(c) != std::u32string_view::npos) return c;
    return std::nullopt;
}

// For messages only: words are joined without quoting, so a word with a blank in it can no longer
// be told from two.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

// Kept with the programs started before, of which those that have ended are
// reaped now: no thread waits for a program that may run for hours.
void keep_started(AppState& state, platform::Child child) {
    std::lock_guard lock(state.started_programs_mutex);
    // A child whose try_wait fails is dropped like one that has ended; only those known to be
    // still running stay in the list.
    std::erase_if(state.started_programs, [](platform::Child& c) {
        auto ended = c.try_wait();
        return !ended || ended->has_value();
    });
    state.started_programs.push_back(std::move(child));
}

// Started in a session of its own; reaped once it has ended (keep_started).
std::expected<void, std::string> start_program(const std::vector<std::string>& words,
                                               const std::filesystem::path& folder, AppState& state) {
    // `words` must hold at least the program; open_with passes over empty templates before it
    // calls this.
    auto program = platform::find_program(words.front());
    if (!program) return std::unexpected(platform::os_error_text(program.error()));
    platform::SpawnRequest request;
    request.program = *program;
    request.args.assign(words.begin() + 1, words.end());
    request.cwd = folder;
    request.env = platform::current_environment();
    auto child = platform::spawn(request);
    if (!child) return std::unexpected(platform::os_error_text(child.error()));
    keep_started(state, std::move(*child));
    return {};
}

// A file's program starts in the folder that holds it: "/src/a.txt" gives "/src", while the folder
// "/src" gives itself.
std::filesystem::path working_folder(const std::filesystem::path& path, bool is_folder) {
    if (is_folder) return path;
    std::filesystem::path parent = path.parent_path();
    return parent.empty() ? path : parent;
}

}  // namespace

// `started` tells an empty word from no word, so "" in quotes yields an empty argument while a run
// of blanks yields nothing. Quotes may open inside a word: vim "a b"c gives vim and a bc. Outside
// quotes a backslash is an ordinary character.
std::expected<std::vector<std::string>, std::string> split_template(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    bool started = false, in_quotes = false;
    std::u32string chars = text::code_points(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i];
        if (c == U'"') {
            in_quotes = !in_quotes;
            started = true;
        } else if (in_quotes && c == U'\\' && i + 1 < chars.size() && chars[i + 1] == U'"') {
            // The quote is skipped along with its backslash, so it does not close the group; a
            // quoted word ending in a backslash therefore needs a further quote to close it.
            current += '"';
            ++i;
        } else if (!in_quotes && text::is_white_space(c)) {
            if (started) words.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            text::append_utf8(current, c);
            started = true;
        }
    }
    if (in_quotes) return std::unexpected(std::string("missing closing quote"));
    if (started) words.push_back(std::move(current));
    return words;
}

// Both separators count, and the name is lowered before the endings are compared:
// "/usr/bin/Bash.EXE" gives "bash". Only one ending is removed, so "a.cmd.exe" gives "a.cmd".
std::string program_name(std::string_view word) {
    std::size_t cut = word.find_last_of("/\\");
    std::string name(cut == std::string_view::npos ? word : word.substr(cut + 1));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (std::string_view ext : {".exe", ".cmd", ".bat", ".com"})
        if (name.size() >= 4 && name.ends_with(ext)) {
            name.resize(name.size() - 4);
            break;
        }
    return name;
}

// Compares exactly, so the name must already have passed through program_name.
std::optional<std::u32string_view> shell_characters(std::string_view name) {
    for (std::string_view s : {"sh", "bash", "dash", "zsh", "ksh", "fish", "wsl"})
        if (name == s) return kPosixShell;
    if (name == "pwsh" || name == "powershell") return kPowerShell;
    if (name == "cmd") return kCmd;
    return std::nullopt;
}

std::string quoted_char(char32_t c) {
    std::string one;
    text::append_utf8(one, c);
    return text::quote_literal(one, '\'');
}

CommandResult<std::vector<std::string>> open_with(const std::vector<std::string>& templates, const std::string& path,
                                                  std::optional<std::uint32_t> line, AppState& state) {
    platform::log::Span span(kTarget, "open_with",
                             {{"path", nlohmann::json(path).dump()}, {"line", line ? std::to_string(*line) : "None"}});
    struct stat st;
    bool is_folder = false;
    if (::stat(path.c_str(), &st) != 0) {
        // Only errors that mean no such path can exist stop here. After another one, such as a
        // denied permission, the path is treated as a file and the program is still tried.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL)
            return fail(CommandError{"external.not_found", "The path is not on disk", path});
    } else {
        is_folder = S_ISDIR(st.st_mode);
    }
    std::filesystem::path folder = working_folder(path, is_folder);
    std::string line_text = line ? std::to_string(*line) : "";

    std::vector<std::string> failures;
    for (const std::string& tmpl : templates) {
        // Without a line this template is passed over, so a later one without {line} can still
        // open the path.
        if (!line && tmpl.find("{line}") != std::string::npos) {
            failures.push_back(fmt::format("{}: needs a line", tmpl));
            continue;
        }
        auto words = split_template(tmpl);
        if (!words) {
            failures.push_back(fmt::format("{}: {}", tmpl, words.error()));
            continue;
        }
        if (words->empty()) {
            failures.push_back("The command template is empty");
            continue;
        }
        std::string path_text = path;
        // wt reads ";" as a separator between its own commands, so "a;b" is handed over as "a\;b".
        // Only the filled text changes; the shell check below reads the plain path.
        if (program_name(words->front()) == "wt") replace_all(path_text, ";", "\\;");
        std::vector<std::string> filled = *words;
        // The path goes in last, so a path that itself contains "{line}" is kept as it is.
        for (std::string& w : filled) {
            replace_all(w, "{line}", line_text);
            replace_all(w, "{path}", path_text);
        }
        // Shell names are sought in the unfilled words, so a file that happens to be called "bash"
        // does not make "vim {path}" count as a shell command.
        std::u32string refused = shells_named(*words, filled.front());
        if (!refused.empty())
            if (auto bad = unsafe_character(path, refused)) {
                // A refusal rules out this template only; the next one may run no shell and take
                // the same path.
                failures.push_back(
                    fmt::format("{}: runs a shell, which would read {} in the path", tmpl, quoted_char(*bad)));
                continue;
            }
        if (auto started = start_program(filled, folder, state); !started) {
            failures.push_back(fmt::format("{}: {}", joined(filled), started.error()));
            continue;
        }
        return filled;
    }
    // One failure per line, in template order; the detail is empty when no templates were given.
    std::string detail;
    for (std::size_t i = 0; i < failures.size(); ++i) detail += (i ? "\n" : "") + failures[i];
    return fail(CommandError{"external.spawn_failed", "The command could not be started", detail});
}

}  // namespace app::external

namespace app::commands {

namespace {

void open_external(Call& call) {
    auto templates = call.args().strings("templates");
    if (!templates) return call.reply().args_error(templates.error());
    auto path = call.args().string("path");
    if (!path) return call.reply().args_error(path.error());
    // Two layers: the outer result fails on a value of the wrong type, the inner optional is empty
    // when no line was given.
    auto line = call.args().get_optional<std::uint32_t>("line", read::u32);
    if (!line) return call.reply().args_error(line.error());
    platform::log::Span span("talvoru_lib::commands::external", "open_external",
                             {{"templates", nlohmann::json(*templates).dump()},
                              {"path", nlohmann::json(*path).dump()},
                              {"line", *line ? std::to_string(**line) : "None"}});
    if (*line && **line == 0) return call.reply().error(CommandError::invalid_argument("line", "lines start at 1"));
    if (*line && **line > external::kMaxLine)
        return call.reply().error(
            CommandError::invalid_argument("line", fmt::format("at most {}", external::kMaxLine)));
    // A leading "/" also means that a word made of {path} alone does not begin with a dash and
    // look like an option.
    if (path->empty() || path->front() != '/')
        return call.reply().error(CommandError::invalid_argument("path", "must be absolute"));

    // The work may run after this handler has returned, so it holds its own reply and a shared
    // state instead of the call. The second function answers with an internal error when the task
    // itself fails.
    Reply reply = call.reply();
    call.state().runtime->spawn_blocking(
        [reply, state = call.shared_state(), templates = std::move(*templates), path = std::move(*path), line = *line] {
            auto out = external::open_with(templates, path, line, *state);
            if (!out) return reply.error(out.error());
            reply.ok(shell::Json(*out));
        },
        [reply] { reply.error(CommandError::internal(fmt::format("spawn task failed: {}", kAbandonedText))); });
}

}  // namespace

void register_external(Dispatcher& d) { d.add("open_external", open_external); }

}  // namespace app::commands
