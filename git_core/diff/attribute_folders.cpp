// Which paths no attribute file reaches, looked at once per folder per job.
#include "git_core/diff/internal.hpp"

#include <sys/stat.h>

namespace git_core::diff {

namespace {

constexpr std::string_view kAttributesFile = ".gitattributes";

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link whose target is gone still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether a file `name` lies in a folder of libgit2's search path `level`.
bool in_search_path(int level, std::string_view name) {
    git2::Buf buf;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf.b) != 0) {
        git_error_clear();
        // An unknown search path counts as holding the file, which makes the constructor give up
        // the shortcut rather than miss attributes.
        return true;
    }
    std::string_view dirs = buf.view();
    while (!dirs.empty()) {
        std::size_t end = dirs.find(GIT_PATH_LIST_SEPARATOR);
        std::string_view dir = dirs.substr(0, end);
        if (!dir.empty() && exists(std::string(dir) + "/" + std::string(name))) return true;
        if (end == std::string_view::npos) break;
        dirs.remove_prefix(end + 1);
    }
    return false;
}

// No attribute source beside the repository: info/attributes, the user's
// file (core.attributesfile, else the XDG one) and the system's.
bool no_outside_sources(git_repository* repo, git_config* config) {
    if (exists(std::string(git_repository_path(repo)) + "info/attributes")) return false;
    git2::Buf buf;
    bool none = true;
    // A configured path takes the place of the XDG file, so only one of the two is looked at.
    if (git_config_get_path(&buf.b, config, "core.attributesfile") == 0) none = !exists(buf.str());
    else none = !in_search_path(GIT_CONFIG_LEVEL_XDG, "attributes");
    git_error_clear();
    return none && !in_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes");
}

// No conversion of line endings without attributes.
bool no_conversion(git_config* config) {
    // Unset gives true, as does "false"; "true" gives false. "input" is no boolean, so the first
    // read fails and the second, as a string, finds it and gives false.
    int autocrlf = 0;
    bool none = true;
    if (git_config_get_bool(&autocrlf, config, "core.autocrlf") == 0) {
        none = !autocrlf;
    } else {
        git2::Buf value;  // "input", or a value libgit2 reads its own way
        if (git_config_get_string_buf(&value.b, config, "core.autocrlf") == 0) none = false;
    }
    git_error_clear();
    return none;
}

// The folders holding a .gitattributes entry ("" for the top).
std::unordered_set<std::string> index_attribute_folders(git_index* index) {
    std::unordered_set<std::string> folders;
    for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
        std::string_view path = git_index_get_byindex(index, i)->path;
        // "src/lib/.gitattributes" yields "src/lib", while "my.gitattributes" is no attribute
        // file, as no slash stands before the name. The exact match is tested first so that the
        // position of that slash cannot fall below 0.
        if (path == kAttributesFile) folders.emplace();
        else if (path.ends_with(kAttributesFile) && path[path.size() - kAttributesFile.size() - 1] == '/')
            folders.emplace(path.substr(0, path.size() - kAttributesFile.size() - 1));
    }
    return folders;
}

}  // namespace

AttributeFolders::AttributeFolders(git_repository* repo, git_index* index) {
    const char* workdir = git_repository_workdir(repo);
    git2::Config config;
    if (!workdir || git_repository_config_snapshot(config.out(), repo) != 0) {
        git_error_clear();
        return;
    }
    if (!no_outside_sources(repo, config.get())) return;
    Index own;
    if (!index) {
        if (git_repository_index(own.out(), repo) != 0) {
            git_error_clear();
            return;
        }
        // Borrowed from own, which ends with this constructor; the folder names are copied out, so
        // nothing points into it afterwards.
        index = own.get();
    }
    index_folders_ = index_attribute_folders(index);
    converts_none_ = no_conversion(config.get());
    workdir_ = workdir;
    // Set only after the fields that folder_plain reads are filled; a bare repository, an
    // unreadable config or an attribute source beside the repository returns before this.
    usable_ = true;
}

bool AttributeFolders::folder_plain(std::string_view folder) const {
    // Needs mutex_ held, since it fills folders_ although it is const. The answer is kept, so this
    // object looks a folder up on disk at most once.
    auto [it, fresh] = folders_.try_emplace(std::string(folder), false);
    if (fresh) {
        std::string file = folder.empty() ? std::string(kAttributesFile)
                                          : it->first + "/" + std::string(kAttributesFile);
        // A folder with an index entry is not plain even when the file is gone from disk.
        it->second = !index_folders_.contains(it->first) && !exists(workdir_ + file);
    }
    return it->second;
}

bool AttributeFolders::unattributed(std::string_view path) const {
    // False means only that attributes may apply, so the caller must then ask libgit2.
    if (!usable_) return false;
    std::lock_guard lock(*mutex_);
    if (!folder_plain({})) return false;
    // For "src/lib/a.c" this asks about "src" and "src/lib", after the top folder above.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (!folder_plain(path.substr(0, slash))) return false;
    return true;
}

}  // namespace git_core::diff
