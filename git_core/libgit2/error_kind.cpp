/*
 * Translates libgit2 failures into engine errors, with a separate mapping for objects, blobs,
 * revisions and repository opening. The same code means different things in each: "not found" is a
 * corrupt object, a missing blob, an unknown ref or no repository. The order of the tests inside
 * each mapping therefore matters.
 */
#include "git_core/libgit2/error_kind.hpp"

#include <fmt/format.h>
#include <git2.h>

namespace git_core::git2 {

namespace {
bool is_store_class(int klass) {
    return klass == GIT_ERROR_ZLIB || klass == GIT_ERROR_ODB || klass == GIT_ERROR_OBJECT;
}

bool is_ownership_refusal(const Git2Failure& f) {
    // The text is searched as well because a refusal does not always arrive with the GIT_EOWNER
    // code.
    return f.code == GIT_EOWNER || f.message.find("safe.directory") != std::string::npos ||
           f.message.find("not owned by current user") != std::string::npos;
}
// libgit2 1.5.1 reports the refusal with the text of its failed config
// lookup ("config value 'safe.directory' was not found"); say what it means.
std::string ownership_reason(const Git2Failure& f, const std::filesystem::path& path) {
    if (f.code == GIT_EOWNER) return f.message;
    return fmt::format("repository path '{}' is not owned by current user and safe.directory does not name it",
                       path_text(path));
}
}  // namespace

EngineError object_error(std::string object, const Git2Failure& f) {
    if (f.code == GIT_ENOTFOUND || f.code == GIT_EAMBIGUOUS || f.code == GIT_EINVALID)
        return CorruptObject{std::move(object), f.message};
    // Tested before the error class, so a failure to peel stays a general error even when its
    // class is one of the object store's.
    if (names_no_commit(f.code)) return Other{f.message};
    if (is_store_class(f.klass)) return CorruptObject{std::move(object), f.message};
    return Other{f.message};
}

EngineError object_error(std::string object, int code) {
    // libgit2 keeps only its latest error, so this must run before another libgit2 call can
    // replace it.
    return object_error(std::move(object), Git2Failure::last(code));
}

EngineError blob_error(std::string id, int code) {
    // object_error would report this code as a corrupt object, so it is caught first.
    if (code == GIT_ENOTFOUND) return BlobMissing{std::move(id)};
    return object_error(std::move(id), code);
}

bool names_no_commit(int code) { return code == GIT_EPEEL || code == GIT_EINVALIDSPEC; }

EngineError revision_error(const std::string& text, const Git2Failure& f) {
    if (f.code == GIT_ENOTFOUND) return RefNotFound{text};
    // Comes before the codes below, so a damaged store is not reported as a mistyped revision; a
    // plain "not found" has already been answered.
    if (is_store_class(f.klass)) return CorruptObject{text, f.message};
    if (names_no_commit(f.code) || f.code == GIT_EAMBIGUOUS) return RefNotFound{text};
    return Other{f.message};
}

EngineError open_error(const std::filesystem::path& path, const Git2Failure& f) {
    // Checked first: a refusal that carries GIT_ENOTFOUND would otherwise be reported as no
    // repository at all.
    if (is_ownership_refusal(f)) return RepoInvalid{path, ownership_reason(f, path)};
    return reopen_error(path, f);
}

EngineError reopen_error(const std::filesystem::path& git_dir, const Git2Failure& f) {
    if (f.code == GIT_ENOTFOUND) return RepoNotFound{git_dir};
    return RepoInvalid{git_dir, f.message};
}

}  // namespace git_core::git2
