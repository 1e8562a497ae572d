// A modified work file's patch made from its bytes and its index blob, when
// no attribute file and no line-ending setting can reach it: git stores such
// a file as it is, and libgit2's patch of it is the patch of the two buffers.
// libgit2 would look up the file's attributes several times over (each a walk
// of its folders), most of a large unstaged diff's time.
#include "git_core/diff/internal.hpp"

#include "platform/regular_file.hpp"

#include <sys/stat.h>

namespace git_core::diff {

namespace {

// Files libgit2 may call binary for their size are left to its own patch.
inline constexpr std::uint64_t kPlainMaxBytes = std::uint64_t{64} << 20;

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether a file `name` lies in a folder of libgit2's search path `level`.
bool in_search_path(int level, std::string_view name) {
    git2::Buf buf;
    if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, &buf.b) != 0) {
        git_error_clear();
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

// No attribute source outside the work tree's folders, and no conversion of
// line endings without attributes.
bool repository_plain(git_repository* repo) {
    if (!git_repository_workdir(repo)) return false;
    if (exists(std::string(git_repository_path(repo)) + "info/attributes")) return false;
    git2::Config config;
    if (git_repository_config(config.out(), repo) != 0) {
        git_error_clear();
        return false;
    }
    git2::Buf buf;
    bool plain = true;
    if (git_config_get_path(&buf.b, config.get(), "core.attributesfile") == 0) {
        plain = !exists(std::string(buf.str()));
    } else {
        plain = !in_search_path(GIT_CONFIG_LEVEL_XDG, "attributes");
    }
    int autocrlf = 0;
    if (git_config_get_bool(&autocrlf, config.get(), "core.autocrlf") == 0) {
        plain = plain && !autocrlf;
    } else {
        git2::Buf value;  // "input", or a value libgit2 reads its own way
        if (git_config_get_string_buf(&value.b, config.get(), "core.autocrlf") == 0) plain = false;
    }
    git_error_clear();
    return plain && !in_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes");
}

bool regular(const git_diff_file& f) {
    ModeType t = mode_type(f.mode);
    return t == ModeType::blob || t == ModeType::executable;
}

}  // namespace

PlainWorkFiles::PlainWorkFiles(git_repository* repo, git_index* index)
    : index_(index), usable_(index && repository_plain(repo)) {
    if (usable_) workdir_ = git_repository_workdir(repo);
}

bool PlainWorkFiles::folder_plain(const std::string& folder) {
    auto [it, fresh] = folders_.try_emplace(folder, false);
    if (fresh) {
        std::string file = folder.empty() ? ".gitattributes" : folder + "/.gitattributes";
        it->second = !exists(workdir_ + file) && !git_index_get_bypath(index_, file.c_str(), 0);
        git_error_clear();
    }
    return it->second;
}

bool PlainWorkFiles::covers(std::string_view path) {
    if (!usable_) return false;
    if (!folder_plain({})) return false;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (!folder_plain(std::string(path.substr(0, slash)))) return false;
    return true;
}

std::optional<PlainPatch> plain_work_patch(git_repository* repo, PlainWorkFiles& plain, const git_diff_delta& delta,
                                           const git_diff_options& options) {
    if (delta.status != GIT_DELTA_MODIFIED || !regular(delta.old_file) || !regular(delta.new_file) ||
        git_oid_is_zero(&delta.old_file.id) || !delta.new_file.path || !delta.old_file.path ||
        std::string_view(delta.old_file.path) != delta.new_file.path || !plain.covers(delta.new_file.path))
        return std::nullopt;
    auto sides = std::make_shared<PlainSides>();
    auto text = platform::read_regular(plain.workdir() + delta.new_file.path, kPlainMaxBytes);
    if (!text || text->size() > kPlainMaxBytes) return std::nullopt;
    sides->work = std::move(*text);
    if (git_blob_lookup(sides->blob.out(), repo, &delta.old_file.id) != 0 ||
        git_blob_rawsize(sides->blob.get()) > static_cast<git_object_size_t>(kPlainMaxBytes)) {
        git_error_clear();
        return std::nullopt;
    }
    PlainPatch out;
    if (git_patch_from_buffers(out.patch.out(), git_blob_rawcontent(sides->blob.get()),
                               static_cast<std::size_t>(git_blob_rawsize(sides->blob.get())), delta.old_file.path,
                               sides->work.data(), sides->work.size(), delta.new_file.path, &options) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    if (git_odb_hash(&out.work_id, sides->work.data(), sides->work.size(), GIT_OBJECT_BLOB) != 0) {
        git_error_clear();
        return std::nullopt;
    }
    // A new side the diff has named (an index entry, or a work file it hashed)
    // must be these bytes; otherwise libgit2 reads it its own way.
    if ((delta.new_file.flags & GIT_DIFF_FLAG_VALID_ID) && !git_oid_is_zero(&delta.new_file.id) &&
        !git_oid_equal(&out.work_id, &delta.new_file.id))
        return std::nullopt;
    out.sides = std::move(sides);
    return out;
}

}  // namespace git_core::diff
