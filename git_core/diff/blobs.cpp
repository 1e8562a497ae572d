// Looking past libgit2's diff: which blob is missing, a content key for
// working files libgit2 did not hash, a work file's text as git stores it,
// index entry flags, and mode types.
#include "git_core/diff/internal.hpp"
#include "platform/regular_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace git_core::diff {

// Answers questions about single files in a diff from the object store, the work tree and the
// index, each function standing on its own with no shared state. mode_type sorts a raw mode by its
// type bits, and checked_mode uses that to pick the sides whose objects check_delta_blobs looks
// up. work_tree_text and content_key both start from lstat, so a link is seen as itself: the first
// returns text, the second only a key. An empty result stands for failure as well as for nothing
// found.
ModeType mode_type(std::uint32_t mode) {
    if (mode == 0) return ModeType::none;
    switch (mode & 0170000u) {
        case 0040000u: return ModeType::tree;
        // Any one of the three execute bits is enough: 0100755 & 0111 is 0111, so executable,
        // while 0100644 & 0111 is 0, so blob.
        case 0100000u: return (mode & 0111u) ? ModeType::executable : ModeType::blob;
        case 0120000u: return ModeType::link;
        case 0160000u: return ModeType::gitlink;
        default: return ModeType::other;
    }
}

// Takes the id from the first pair of parentheses in a message; a later pair is not tried. The
// inside must be hex digits alone, at least 40 of them, so "(abc)" gives nothing while a longer id
// passes whole.
std::optional<std::string> missing_object_id(std::string_view text) {
    auto open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    auto close = text.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = text.substr(open + 1, close - open - 1);
    if (inner.size() < 40) return std::nullopt;
    for (char c : inner)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::string(inner);
}

namespace {

// Blobs are looked for on sides that hold content (never a submodule's commit).
bool checked_mode(std::uint32_t mode) {
    ModeType t = mode_type(mode);
    return t == ModeType::none || t == ModeType::tree || t == ModeType::blob || t == ModeType::executable ||
           t == ModeType::link;
}

// A zero id or a side not flagged as existing has no object to look for, so it passes. Only the
// object's header is asked for, as presence is all that matters here.
std::optional<EngineError> check_side(git_odb* odb, const git_diff_file& f) {
    if (git_oid_is_zero(&f.id) || !(f.flags & GIT_DIFF_FLAG_EXISTS) || !checked_mode(f.mode)) return std::nullopt;
    std::size_t len = 0;
    git_object_t type;
    int rc = git_odb_read_header(&len, &type, odb, &f.id);
    if (rc == 0) return std::nullopt;
    return git2::blob_error(oid_text(f.id), rc);
}

// The old side goes first, so when both blobs are missing its error is the one reported.
std::optional<EngineError> check_delta(git_odb* odb, const git_diff_delta& d, bool new_side) {
    if (auto e = check_side(odb, d.old_file)) return e;
    if (new_side) return check_side(odb, d.new_file);
    return std::nullopt;
}

}  // namespace

// Nothing is returned both when the blobs are found and when the check could not run (null delta,
// object store not opened), so an empty result is no proof that they exist.
std::optional<EngineError> check_delta_blobs(git_repository* repo, const git_diff_delta* delta, bool new_side) {
    if (!delta) return std::nullopt;
    git2::Odb odb;
    if (git_repository_odb(odb.out(), repo) != 0) return std::nullopt;
    return check_delta(odb.get(), *delta, new_side);
}

using FilterList = git2::Owned<git_filter_list, git_filter_list_free>;

// The work tree's side as git stores it: a link's target text, or the file's
// bytes through the clean filters (line endings, attributes).
std::optional<std::string> work_tree_text(git_repository* repo, const char* path) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir || !path) return std::nullopt;
    std::string file = std::string(workdir) + path;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
        // One byte more than lstat's size: readlink cuts silently, so a result that fills the
        // buffer may be a target that grew in between, and is refused.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        return target;
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    auto read = platform::read_regular(file);
    if (!read) return std::nullopt;
    std::string raw = std::move(*read);
    FilterList filters;
    // Filters that cannot be loaded or applied do not fail the call: the raw bytes are returned. A
    // null list after a successful load means that no filter applies to the path.
    if (git_filter_list_load(filters.out(), repo, nullptr, path, GIT_FILTER_TO_ODB, GIT_FILTER_DEFAULT) != 0) {
        git_error_clear();
        return raw;
    }
    if (!filters.get()) return raw;
    git2::Buf cleaned;
    if (git_filter_list_apply_to_buffer(&cleaned.b, filters.get(), raw.data(), raw.size()) != 0) {
        git_error_clear();
        return raw;
    }
    return cleaned.str();
}

namespace {
// 64 MiB, inclusive: a file of exactly 67,108,864 bytes is still hashed, one byte more gets a stat
// key.
inline constexpr std::uint64_t kMaxHashedSize = 64ull * 1024 * 1024;
}

// Prefers a blob id of the raw bytes, or of the link's target when follow_link is set. Folders,
// links not followed, oversized files and failed hashes fall through to a key of size and
// modification time, which can stay equal when content changes.
std::optional<std::string> content_key(const std::filesystem::path& file, bool follow_link) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    bool is_link = S_ISLNK(st.st_mode);
    if (follow_link && is_link) {
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
        if (n >= 0 && static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            std::replace(target.begin(), target.end(), '\\', '/');
            git_oid id;
            if (git_odb_hash(&id, target.data(), target.size(), GIT_OBJECT_BLOB) == 0) return oid_text(id);
        }
    } else if (!S_ISDIR(st.st_mode) && !is_link && static_cast<std::uint64_t>(st.st_size) <= kMaxHashedSize) {
        git_oid id;
        if (git_odb_hashfile(&id, file.c_str(), GIT_OBJECT_BLOB) == 0) return oid_text(id);
    }
    // A time before 1970 would wrap in the unsigned arithmetic below. Otherwise 12 bytes changed
    // at 5 s and 7 ns give "stat:12:5000000007"; the prefix keeps such keys apart from ids.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    std::uint64_t ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                       static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return "stat:" + std::to_string(static_cast<std::uint64_t>(st.st_size)) + ":" + std::to_string(ns);
}

bool index_entry_has_flag(const git_index* index, std::string_view path, std::uint16_t flags) {
    // c_str() would end at an embedded NUL and look up a shorter path.
    if (path.find('\0') != std::string_view::npos) return false;
    std::string p(path);
    std::size_t pos = 0;
    if (git_index_find_prefix(&pos, const_cast<git_index*>(index), p.c_str()) != 0) return false;
    const git_index_entry* e = git_index_get_byindex(const_cast<git_index*>(index), pos);
    // The prefix search may stop at a longer name, such as "src/ab" for "src/a", hence the full
    // comparison. The 0x3000 bits hold the conflict stage, so only stage 0 entries count.
    if (!e || !e->path || p != e->path || (e->flags & 0x3000) != 0) return false;
    // Every requested bit must be set and lie within the mask; asking for a bit outside 0x6004 is
    // false whatever the entry holds.
    return (e->flags_extended & 0x6004 & flags) == flags;
}

}  // namespace git_core::diff
