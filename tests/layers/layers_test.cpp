// The floors of the C++ code, read from its includes: a library includes only
// the libraries below it, and inside the engine, the shell and the app a
// folder includes only folders on floors below its own, so no include loop can form
// and each floor reads knowing only the ones under it. The floors are written
// here and nowhere else; git_core/README.md, shell/README.md and app/README.md
// point here.
// Every include counts, quoted or angled, from the root or relative to the
// including file, as the compiler finds it. And other rules read from the
// sources the same way: the engine writes no JSON (it answers typed values and
// the app writes the page's records), every log target is written in the code
// and listed in app/commands/README.md, and only the runtime lets a thread run
// unowned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = TALVORU_SOURCE_DIR;

struct Library {
    std::string name;
    std::vector<std::string> below;  // the libraries it may include
};

const std::vector<Library> kLibraries = {
    {"text", {}},
    {"platform", {"text"}},
    {"git_core", {"text", "platform"}},
    {"repo_index", {"text"}},
    {"syntax", {"text", "platform"}},
    {"shell", {}},
    {"app", {"text", "platform", "git_core", "repo_index", "syntax", "shell"}},
};

// A library's folders from the bottom floor up; "" names the files at its top
// level. A folder includes folders of lower floors only, never one of its own
// floor. `above` names the files that stand over every floor (an executable's
// own main), which no file includes.
struct Floors {
    std::string library;
    std::vector<std::vector<std::string>> floors;
    std::vector<std::string> above = {};
};

const Floors kGitCore = {"git_core",
                         {
                             {""},  // the engine's error, change kinds, text helpers
                             {"cli"},
                             {"libgit2"},
                             {"objects"},
                             {"repository"},
                             {"status", "walk"},
                             {"worktrees"},  // a worktree's HEAD is read through the walk's reference files
                             {"worktree_ops"},
                             // a blob at a merge base is read at the walk's merge base
                             {"blob", "diff", "compare", "sides", "cleanup", "summary"},
                             {"staging"},
                             {"branches"},
                             {"history"},
                             {"stash", "remotes"},
                             {"refs"},
                         }};

const Floors kShell = {"shell", {{"web_process"}, {"bridge"}, {"plugins"}, {"window"}}};

const Floors kApp = {"app",
                     {
                         {""},  // the state, the runtime, the runners, streams, errors, logging, the end
                         {"scan", "watcher"},
                         {"commands"},
                         {"headless"},
                     },
                     {"app/main.cpp"}};

struct Include {
    std::string file;     // relative to the source root
    std::string written;  // as written: "../cli/runner.hpp", "git_core/cli/runner.hpp"
    std::string target;   // the file it names from the source root, "git_core/cli/runner.hpp"; as
                          // written when it is none of ours (a system or third-party header)
};

bool is_source(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".c";
}

std::vector<fs::path> sources_of(const std::string& library) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / library))
        if (entry.is_regular_file() && is_source(entry.path())) out.push_back(entry.path());
    std::ranges::sort(out);
    return out;
}

std::string from_root(const fs::path& path) { return path.lexically_relative(kRoot).generic_string(); }

// As the compiler looks it up: a quoted include beside the including file
// first, then any include from the source root (the one include folder of
// ours).
std::string resolve(const fs::path& including, const std::string& written, bool quoted) {
    if (quoted) {
        auto beside = (including.parent_path() / written).lexically_normal();
        if (fs::is_regular_file(beside)) return from_root(beside);
    }
    if (fs::is_regular_file(kRoot / written)) return fs::path(written).lexically_normal().generic_string();
    return written;
}

// Every include of the sources under `library`.
std::vector<Include> includes_of(const std::string& library) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*(["<])([^">]+)[">])");
    std::vector<Include> out;
    for (const auto& source : sources_of(library)) {
        std::ifstream in(source);
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_search(line, match, kInclude))
                out.push_back({from_root(source), match[2], resolve(source, match[2], match[1] == "\"")});
    }
    return out;
}

// "git_core/a.cpp includes ../cli/runner.hpp (git_core/cli/runner.hpp)"
std::string shown(const Include& include) {
    std::string out = include.file + " includes " + include.written;
    if (include.target != include.written) out += " (" + include.target + ")";
    return out;
}

std::string first_component(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

// The folder of `path` inside its library ("" for a file at the top level).
std::string folder_of(std::string_view path) {
    path.remove_prefix(path.find('/') + 1);
    auto slash = path.find('/');
    return slash == std::string_view::npos ? "" : std::string(path.substr(0, slash));
}

std::vector<std::string> library_breaks(const Library& library) {
    std::vector<std::string> out;
    for (const auto& include : includes_of(library.name)) {
        auto target = first_component(include.target);
        if (include.target.find('/') == std::string::npos || target == library.name) continue;
        bool known = std::ranges::any_of(kLibraries, [&](const Library& l) { return l.name == target; });
        if (!known) continue;  // a header beside the file or of a third-party library
        if (std::ranges::find(library.below, target) == library.below.end())
            out.push_back(shown(include) + ": " + library.name + " may include only the libraries below it");
    }
    return out;
}

std::optional<std::size_t> floor_of(const Floors& layout, const std::string& folder) {
    for (std::size_t i = 0; i < layout.floors.size(); ++i)
        if (std::ranges::find(layout.floors[i], folder) != layout.floors[i].end()) return i;
    return std::nullopt;
}

std::string shown(const std::string& folder) { return folder.empty() ? "the top level" : folder + "/"; }

std::vector<std::string> floor_breaks(const Floors& layout) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(kRoot / layout.library))
        if (entry.is_directory() && !floor_of(layout, entry.path().filename().string()))
            out.push_back(layout.library + "/" + entry.path().filename().string() + "/ is on no floor");
    for (const auto& include : includes_of(layout.library)) {
        if (first_component(include.target) != layout.library) continue;
        if (std::ranges::find(layout.above, include.target) != layout.above.end()) {
            out.push_back(shown(include) + ": " + include.target + " stands above every floor");
            continue;
        }
        if (std::ranges::find(layout.above, include.file) != layout.above.end()) continue;
        auto from = folder_of(include.file), to = folder_of(include.target);
        if (from == to) continue;
        auto from_floor = floor_of(layout, from), to_floor = floor_of(layout, to);
        if (!from_floor || !to_floor) continue;  // reported above
        if (*to_floor < *from_floor) continue;
        out.push_back(shown(include) + ": " + shown(to) +
                      (*to_floor == *from_floor ? " is on the same floor as " : " is on a floor above ") + shown(from));
    }
    return out;
}

// The engine neither includes a JSON writer (the JSON library, or the text
// writer of the command layer's instalments) nor writes a JSON member by hand
// ("\"kind\":" in a literal). Quoting one string for a log's debug form
// (text/json_string.hpp) writes no record and stays allowed. A use of the
// JSON library without its include is the compiler's to refuse: the engine's
// precompiled header (cmake/pch_engine.hpp) leaves it out. What the compiler
// cannot refuse is left here: an include, which finds the library's headers
// on the system's include path, and a member written by hand.
std::vector<std::string> engine_json_writers() {
    static const std::regex kMember(R"(\\?"[A-Za-z_][A-Za-z0-9_]*\\?":)");
    constexpr std::string_view kWhy = ": the engine answers typed values, app/commands/ writes their JSON";
    std::vector<std::string> out;
    for (const auto& include : includes_of("git_core"))
        if (include.target.starts_with("nlohmann/") || include.target == "text/json_text.hpp")
            out.push_back(shown(include) + std::string(kWhy));
    for (const auto& source : sources_of("git_core")) {
        std::ifstream in(source);
        std::string line;
        std::smatch match;
        for (int number = 1; std::getline(in, line); ++number)
            if (std::regex_search(line, match, kMember))
                out.push_back(from_root(source) + ":" + std::to_string(number) + " writes the JSON member " +
                              match.str() + std::string(kWhy));
    }
    return out;
}

// The text of a source with its comments and the contents of its string and
// character literals blanked (quotes kept), so that what reads as code is code
// and every offset still points into the source.
std::string code_only(const std::string& text) {
    std::string out = text;
    auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && i < out.size(); ++i)
            if (out[i] != '\n') out[i] = ' ';
    };
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "//") == 0) {
            std::size_t end = text.find('\n', i);
            if (end == std::string::npos) end = text.size();
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "/*") == 0) {
            std::size_t end = text.find("*/", i + 2);
            end = end == std::string::npos ? text.size() : end + 2;
            blank(i, end);
            i = end;
        } else if (text.compare(i, 2, "R\"") == 0 &&
                   (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
            std::size_t open = text.find('(', i + 2);
            if (open == std::string::npos) break;
            std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
            std::size_t end = text.find(close, open);
            end = end == std::string::npos ? text.size() : end + close.size();
            blank(i + 1, end);
            i = end;
        } else if (text[i] == '"' ||
                   (text[i] == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1]))))) {
            const char quote = text[i];
            std::size_t end = i + 1;
            while (end < text.size() && text[end] != quote && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
            blank(i + 1, std::min(end, text.size()));
            i = end + 1;
        } else {
            ++i;
        }
    }
    return out;
}

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// What is written from `at` up to the first of `ends` outside brackets (or a
// bracket closing one opened before `at`), trimmed: with ",", the first
// argument of the call whose bracket opens before `at`.
std::string written_until(const std::string& text, const std::string& code, std::size_t at, std::string_view ends) {
    int depth = 0;
    std::size_t end = at;
    for (; end < code.size(); ++end) {
        char c = code[end];
        if (depth == 0 && ends.find(c) != std::string_view::npos) break;
        if (c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == ')' || c == ']' || c == '}') && depth-- == 0) break;
    }
    return trimmed(text.substr(at, end - at));
}

// Where the code names a log target: a constant named k...Target, and the
// first argument of a log call (platform::log's event, enabled and Span, a
// directive of a log::Filter, an spdlog logger's name). A call names its
// target by a literal or by such a constant, and a constant is a literal, so
// every target stands written in the code. `forwarded`: the calls that pass
// on a target their caller chose (the log's own functions, and the bridge
// from spdlog's loggers, whose names are targets written where they are made).
struct LogTargets {
    std::set<std::string> targets;
    std::vector<std::string> problems;
};

const std::set<std::pair<std::string, std::string>> kForwarded = {{"platform/log.cpp", "target"},
                                                                  {"app/logging.cpp", "target"}};

void read_log_targets(const std::string& file, const std::string& text, LogTargets& out) {
    static const std::regex kForm("[a-z][a-z0-9_]*(::[a-z][a-z0-9_]*)*");
    static const std::regex kLiteral(R"re("([^"\\]*)")re");
    static const std::regex kConstant(R"((?:std::string(?:_view)?\()?(?:\w+::)*k\w*Target\)?)");
    static const std::regex kDeclared(R"((?:const\s+)?[A-Za-z_][\w:<>]*(?:\s*[&*]+\s*|\s+)\w*)");
    static const std::regex kDefinition(R"(\bk\w*Target\s*(=(?!=)|\{))");
    static const std::regex kCall(
        R"((?:\bevent|\benabled|\bSpan(?:\s+\w+)?|\bspdlog::logger\s+\w+)\s*\(|\.add\s*\(\s*\{)");
    const std::string code = code_only(text);
    auto line_of = [&](std::size_t at) {
        return std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n'));
    };
    auto take = [&](std::size_t at, const std::string& written, std::string_view what) {
        std::smatch literal;
        if (std::regex_match(written, literal, kLiteral)) {
            std::string target = literal[1];
            out.targets.insert(target);
            if (!std::regex_match(target, kForm))
                out.problems.push_back(file + ":" + line_of(at) + " " + std::string(what) + " \"" + target +
                                       "\" is not lower-case words joined by ::");
            return;
        }
        if (what == "logs under" && std::regex_match(written, kConstant)) return;
        out.problems.push_back(file + ":" + line_of(at) + " " + std::string(what) + " " + written +
                               ", built as the program runs: name a literal or a k...Target constant of one");
    };
    for (std::sregex_iterator it(code.begin(), code.end(), kDefinition), end; it != end; ++it) {
        auto at = static_cast<std::size_t>(it->position() + it->length());
        take(static_cast<std::size_t>(it->position()), written_until(text, code, at, ";,"), "defines a target");
    }
    const bool filters = text.find("log::Filter") != std::string::npos;
    for (std::sregex_iterator it(code.begin(), code.end(), kCall), end; it != end; ++it) {
        if (it->str().starts_with(".add") && !filters) continue;
        auto at = static_cast<std::size_t>(it->position() + it->length());
        std::string written = written_until(text, code, at, ",");
        if (written.empty() || kForwarded.contains({file, written})) continue;
        if (!written.starts_with('"') && std::regex_match(written, kDeclared)) continue;  // a declaration
        take(at, written, "logs under");
    }
}

LogTargets targets_in_code() {
    LogTargets out;
    for (const auto* library : {"text", "platform", "git_core", "repo_index", "syntax", "shell", "app", "tools"})
        for (const auto& source : sources_of(library)) {
            std::ifstream in(source);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            read_log_targets(from_root(source), text, out);
        }
    return out;
}

// The targets in the first column of the README's section "Log targets".
std::set<std::string> targets_listed() {
    static const std::regex kCode("`([^`]+)`");
    std::ifstream in(kRoot / "app/commands/README.md");
    std::set<std::string> out;
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        if (line.starts_with("## ")) in_section = line == "## Log targets";
        if (!in_section || !line.starts_with("| `")) continue;
        std::string cell = line.substr(1, line.find('|', 1) - 1);
        for (std::sregex_iterator it(cell.begin(), cell.end(), kCode), end; it != end; ++it) out.insert((*it)[1]);
    }
    return out;
}

TEST(Layers, LibrariesIncludeOnlyTheLibrariesBelowThem) {
    for (const auto& library : kLibraries) EXPECT_EQ(library_breaks(library), std::vector<std::string>{});
}

TEST(Layers, EngineFoldersIncludeOnlyLowerFloors) { EXPECT_EQ(floor_breaks(kGitCore), std::vector<std::string>{}); }

TEST(Layers, EngineWritesNoJson) { EXPECT_EQ(engine_json_writers(), std::vector<std::string>{}); }

TEST(Layers, ShellFoldersIncludeOnlyLowerFloors) { EXPECT_EQ(floor_breaks(kShell), std::vector<std::string>{}); }

TEST(Layers, AppFoldersIncludeOnlyLowerFloors) { EXPECT_EQ(floor_breaks(kApp), std::vector<std::string>{}); }

// Not a floor, but read from the sources as the floors are: every log target
// is written where the code can be read for it, is listed where the README
// lists them, and the list names no other.
TEST(Layers, EveryLogTargetIsListed) {
    auto code = targets_in_code();
    auto listed = targets_listed();
    std::vector<std::string> unlisted, stale;
    std::ranges::set_difference(code.targets, listed, std::back_inserter(unlisted));
    std::ranges::set_difference(listed, code.targets, std::back_inserter(stale));
    EXPECT_EQ(code.problems, std::vector<std::string>{});
    EXPECT_EQ(unlisted, std::vector<std::string>{}) << "logged under, missing in app/commands/README.md";
    EXPECT_EQ(stale, std::vector<std::string>{}) << "listed in app/commands/README.md, logged under nowhere";
}

// The reader finds what the check above must fail on, planted in a source.
TEST(Layers, LogTargetReaderSeesEveryWayToNameATarget) {
    struct Case {
        std::string source;
        std::set<std::string> targets;
        std::size_t problems;
    };
    const std::vector<Case> cases{
        {"constexpr std::string_view kTarget = \"talvoru_lib::x\";\nlog::event(kTarget, l, \"m\");",
         {"talvoru_lib::x"},
         0},
        {"platform::log::Span span(\n    \"git_core::y\", \"name\", {{\"a\", 1}});", {"git_core::y"}, 0},
        {"log::event(\"a_new_prefix::z\", l, \"m\");", {"a_new_prefix::z"}, 0},
        {"constexpr std::string_view kOtherTarget{\"repo_index::b\"};", {"repo_index::b"}, 0},
        {"log::event(\"git_core::Diff\", l, \"m\");", {"git_core::Diff"}, 1},
        {"constexpr std::string_view kTarget = \"Talvoru\";", {"Talvoru"}, 1},
        {"log::event(std::string(kTarget) + \"::more\", l, \"m\");", {}, 1},
        {"log::event(fmt::format(\"{}::x\", name), l, \"m\");", {}, 1},
        {"const std::string kTarget = prefix + \"::x\";", {}, 1},
        {"log::Filter f;\nf.add({\"repo_index\", Level::info});", {"repo_index"}, 0},
        {"spdlog::logger logger(\"talvoru_shell::p\", sinks);", {"talvoru_shell::p"}, 0},
        // Not calls: a declaration, a comment, a message.
        {"Span kept(std::string_view name, int n);\n// log::event(\"x::Y\", l)\nwarn(\"enabled (x, y)\");", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        LogTargets found;
        read_log_targets("planted.cpp", c.source, found);
        EXPECT_EQ(found.targets, c.targets);
        EXPECT_EQ(found.problems.size(), c.problems) << ::testing::PrintToString(found.problems);
    }
}

// Who may let a thread run unowned: the runtime, for a worker it wrote off
// and for itself when it stops from its own thread; platform/threads defines
// it over the one pthread_detach. Any other detach, of ours or of a
// std::thread, is a thread the program's end cannot join.
std::vector<std::string> unowned_threads() {
    static const std::regex kDetach(R"((\bdetach\s*\(|\bpthread_detach\b|\blet_run_unowned\s*\())");
    const std::set<std::string> allowed{"platform/threads.hpp", "platform/threads.cpp", "app/runtime.cpp"};
    std::vector<std::string> out;
    for (const auto* library : {"text", "platform", "git_core", "repo_index", "syntax", "shell", "app", "tools"})
        for (const auto& source : sources_of(library)) {
            auto file = from_root(source);
            std::ifstream in(source);
            std::string line;
            std::smatch match;
            for (int number = 1; std::getline(in, line); ++number) {
                auto code = line.substr(0, line.find("//"));
                if (!std::regex_search(code, match, kDetach)) continue;
                bool runtime_only = match.str().starts_with("let_run_unowned");
                if (allowed.contains(file) && (runtime_only || file.starts_with("platform/"))) continue;
                out.push_back(file + ":" + std::to_string(number) + " lets a thread run unowned (" + match.str() +
                              "): join it, or hand it to a platform::ThreadKeeper");
            }
        }
    return out;
}

}  // namespace

TEST(Layers, OnlyTheRuntimeLetsAThreadRunUnowned) { EXPECT_EQ(unowned_threads(), std::vector<std::string>{}); }
