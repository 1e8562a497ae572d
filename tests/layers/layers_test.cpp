// The floors of the C++ code, read from its includes: a library includes only
// the libraries below it, and inside the engine and the shell a folder
// includes only folders on floors below its own, so no include loop can form
// and each floor reads knowing only the ones under it. The floors are written
// here and nowhere else; git_core/README.md and shell/README.md describe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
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
// floor.
struct Floors {
    std::string library;
    std::vector<std::vector<std::string>> floors;
};

const Floors kGitCore = {"git_core",
                         {
                             {""},  // the engine's error, change kinds, text helpers
                             {"cli"},
                             {"libgit2"},
                             {"objects"},
                             {"repository"},
                             {"blob", "status", "walk", "worktrees"},
                             {"diff", "compare", "conflicts", "cleanup", "summary"},
                             {"staging"},
                             {"branches"},
                             {"history"},
                             {"stash", "remotes"},
                             {"refs"},
                         }};

const Floors kShell = {"shell", {{"web_process"}, {"bridge"}, {"plugins"}, {"window"}}};

struct Include {
    std::string file;    // relative to the source root
    std::string target;  // as written, "git_core/cli/runner.hpp"
};

bool is_source(const fs::path& path) {
    auto ext = path.extension();
    return ext == ".hpp" || ext == ".cpp" || ext == ".h" || ext == ".c";
}

// Every include of the sources under `library`, quoted or (with `angled`) in <>.
std::vector<Include> includes_of(const std::string& library, bool angled = false) {
    static const std::regex kQuoted(R"(^\s*#\s*include\s*"([^"]+)\")");
    static const std::regex kAngled(R"(^\s*#\s*include\s*<([^>]+)>)");
    const std::regex& kInclude = angled ? kAngled : kQuoted;
    std::vector<Include> out;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / library)) {
        if (!entry.is_regular_file() || !is_source(entry.path())) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_search(line, match, kInclude))
                out.push_back({fs::relative(entry.path(), kRoot).generic_string(), match[1]});
    }
    std::ranges::sort(out, {}, &Include::file);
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
            out.push_back(include.file + " includes " + include.target + ": " + library.name +
                          " may include only the libraries below it");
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
        auto from = folder_of(include.file), to = folder_of(include.target);
        if (from == to) continue;
        auto from_floor = floor_of(layout, from), to_floor = floor_of(layout, to);
        if (!from_floor || !to_floor) continue;  // reported above
        if (*to_floor < *from_floor) continue;
        out.push_back(include.file + " includes " + include.target + ": " + shown(to) +
                      (*to_floor == *from_floor ? " is on the same floor as " : " is on a floor above ") + shown(from));
    }
    return out;
}

std::vector<std::string> engine_json_writers() {
    std::vector<std::string> out;
    auto includes = includes_of("git_core", true);
    std::ranges::copy(includes_of("git_core"), std::back_inserter(includes));
    for (const auto& include : includes)
        if (include.target.starts_with("nlohmann/"))
            out.push_back(include.file + " includes " + include.target +
                          ": the engine answers typed values, app/commands/ writes their JSON");
    return out;
}

TEST(Layers, LibrariesIncludeOnlyTheLibrariesBelowThem) {
    for (const auto& library : kLibraries) EXPECT_EQ(library_breaks(library), std::vector<std::string>{});
}

TEST(Layers, EngineFoldersIncludeOnlyLowerFloors) { EXPECT_EQ(floor_breaks(kGitCore), std::vector<std::string>{}); }

TEST(Layers, EngineIncludesNoJsonLibrary) { EXPECT_EQ(engine_json_writers(), std::vector<std::string>{}); }

TEST(Layers, ShellFoldersIncludeOnlyLowerFloors) { EXPECT_EQ(floor_breaks(kShell), std::vector<std::string>{}); }

}  // namespace
