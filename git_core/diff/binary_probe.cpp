// Whether a large file is binary, told as libgit2 tells it when no diff
// attribute decides (past its largest diffable size, or a NUL among the first
// 8000 bytes), from its size and its first bytes alone: a binary file shows
// no lines, so it is never read whole for them.
#include "git_core/diff/internal.hpp"

#include "git_core/repository/loose_reads.hpp"
#include "platform/regular_file.hpp"

#include <unistd.h>

#include <cstring>

namespace git_core::diff {

namespace {

inline constexpr std::uint64_t kProbedFrom = std::uint64_t{1} << 20;  // smaller ones are read whole anyway
inline constexpr std::uint64_t kLargestText = std::uint64_t{512} << 20;
inline constexpr std::size_t kProbe = 8000;

bool has_nul(std::string_view start) { return std::memchr(start.data(), 0, start.size()) != nullptr; }

// A work file is probed only when git stores its bytes as they are.
bool unfiltered(git_repository* repo, const char* path) {
    git_filter_list* filters = nullptr;
    if (git_filter_list_load(&filters, repo, nullptr, path, GIT_FILTER_TO_ODB, GIT_FILTER_DEFAULT) != 0) {
        git_error_clear();
        return false;
    }
    bool none = filters == nullptr;
    git_filter_list_free(filters);
    return none;
}

std::optional<std::string> work_file_start(const std::string& file, std::uint64_t& size) {
    auto opened = platform::open_regular(file);
    if (!opened) return std::nullopt;
    size = static_cast<std::uint64_t>(opened->info.st_size);
    std::string start(static_cast<std::size_t>(std::min<std::uint64_t>(size, kProbe)), '\0');
    std::size_t got = 0;
    while (got < start.size()) {
        ssize_t n = ::read(opened->fd.get(), start.data() + got, start.size() - got);
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return start;
}

}  // namespace

bool binary_content(std::string_view content) {
    return content.size() > kLargestText || has_nul(content.substr(0, kProbe));
}

bool diff_attribute_unset(git_repository* repo, const char* path) {
    const char* value = nullptr;
    if (git_attr_get(&value, repo, GIT_ATTR_CHECK_FILE_THEN_INDEX, path, "diff") != 0) {
        git_error_clear();
        return false;
    }
    return git_attr_value(value) == GIT_ATTR_VALUE_UNSPECIFIED;
}

std::optional<SideProbe> probe_binary(git_repository* repo, const git_diff_file& side, bool work_file,
                                      const git_diff_options& options) {
    if ((options.flags & (GIT_DIFF_FORCE_TEXT | GIT_DIFF_FORCE_BINARY)) || !side.path) return std::nullopt;
    ModeType type = mode_type(side.mode);
    if (type != ModeType::blob && type != ModeType::executable) return std::nullopt;
    SideProbe out;
    std::optional<std::string> start;
    if (work_file) {
        const char* workdir = git_repository_workdir(repo);
        if (!workdir) return std::nullopt;
        start = work_file_start(std::string(workdir) + side.path, out.size);
        if (!start || out.size < kProbedFrom || !unfiltered(repo, side.path)) return std::nullopt;
    } else {
        git2::Odb odb;
        std::size_t size = 0;
        git_object_t object_type{};
        if (git_oid_is_zero(&side.id) || git_repository_odb(odb.out(), repo) != 0 ||
            git_odb_read_header(&size, &object_type, odb.get(), &side.id) != 0) {
            git_error_clear();
            return std::nullopt;
        }
        out.size = size;
        if (object_type != GIT_OBJECT_BLOB || out.size < kProbedFrom) return std::nullopt;
        if (out.size <= kLargestText) {
            start = loose_blob_start(repo, side.id, kProbe);
            if (!start) return std::nullopt;
        }
    }
    if (!diff_attribute_unset(repo, side.path)) return std::nullopt;
    out.binary = out.size > kLargestText || has_nul(*start);
    return out;
}

}  // namespace git_core::diff
