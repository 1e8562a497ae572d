// A slice of the index for a narrowed working-tree diff: only the entries of
// the paths git's status named (and every .gitattributes), read straight
// from the index file into an in-memory index.
//
// libgit2 reads all of a large index (100,000 entries: ~130 ms, checksums
// and one allocation per entry) before a diff can start, while a narrowed
// diff only looks at a few entries. Whatever this reader does not know, or
// where an entry could answer differently than from the full index (racily
// clean entries, conflicts, assume-valid, split or sparse indexes, other
// versions or hashes, case-insensitive repositories), leaves the diff to
// libgit2's full index.
#include "git_core/objects/big_endian.hpp"
#include "git_core/diff/internal.hpp"
#include "platform/regular_file.hpp"

#include <git2/sys/repository.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <memory>

namespace git_core::diff {

namespace {

namespace big_endian = objects::big_endian;

inline constexpr std::size_t kOidBytes = 20;
inline constexpr std::size_t kFixedBytes = 62;  // stat data, id and flags
inline constexpr std::uint16_t kAssumeValid = 0x8000;
inline constexpr std::uint16_t kExtended = 0x4000;
inline constexpr std::uint16_t kStageMask = 0x3000;
inline constexpr std::uint16_t kNameMask = 0x0FFF;

// The index file as read once: another program may rewrite it in place.
class ReadIndex {
public:
    explicit ReadIndex(const std::string& path) {
        auto file = platform::read_steady(path);
        if (!file || file->bytes.size() < 12) return;
        bytes_ = std::move(file->bytes);
        st_ = file->info;
    }
    const unsigned char* data() const {
        return bytes_.size() == 0 ? nullptr : reinterpret_cast<const unsigned char*>(bytes_.data());
    }
    std::size_t size() const { return bytes_.size(); }
    const struct stat& stat() const { return st_; }

private:
    platform::FileBytes bytes_;
    struct stat st_ {};
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool is_attributes(std::string_view path) { return path == ".gitattributes" || path.ends_with("/.gitattributes"); }

// libgit2 looks again at an entry whose file may have changed in the same
// second as the index was written; such an entry is left to the full index.
bool racy(const git_index_entry& e, const struct stat& index_file) {
    return static_cast<std::int64_t>(e.mtime.seconds) >= static_cast<std::int64_t>(index_file.st_mtim.tv_sec);
}

bool sha1_repository(git_repository* repo) {
    git2::Config config;
    if (git_repository_config_snapshot(config.out(), repo) != 0) {
        git_error_clear();
        return false;
    }
    git2::Buf buf;
    int rc = git_config_get_string_buf(&buf.b, config.get(), "extensions.objectformat");
    git_error_clear();
    return rc != 0 || buf.str() == "sha1";
}

}  // namespace

// The index file read, with where each entry and its path start; read
// while git's status runs (status takes no lock and writes no index).
class IndexFile {
public:
    struct Slot {
        std::uint32_t offset;
        std::uint32_t header;  // bytes before the path
        std::uint32_t length;  // of the path
    };
    std::string path;
    std::unique_ptr<ReadIndex> file;
    std::vector<Slot> slots;
    std::vector<std::size_t> attributes;

    std::string_view name(const Slot& s) const {
        return {reinterpret_cast<const char*>(file->data() + s.offset + s.header), s.length};
    }
    bool parse();
    // The first slot whose path is not below `key`.
    std::size_t lower_bound(std::string_view key) const {
        std::size_t lo = 0, hi = slots.size();
        while (lo < hi) {
            std::size_t mid = lo + (hi - lo) / 2;
            if (name(slots[mid]) < key) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }
    // Nothing when the entry is one the slice leaves to the full index.
    std::optional<git_index_entry> entry(const Slot& s) const;
};

void IndexFileDeleter::operator()(IndexFile* f) const { delete f; }

bool IndexFile::parse() {
    const unsigned char* d = file->data();
    std::size_t size = file->size();
    if (!d || size < 12 + kOidBytes || std::memcmp(d, "DIRC", 4) != 0) return false;
    std::uint32_t version = big_endian::u32(d + 4);
    if (version != 2 && version != 3) return false;  // 4 compresses paths: left to libgit2
    std::uint32_t count = big_endian::u32(d + 8);
    std::size_t end = size - kOidBytes;
    if (end > UINT32_MAX) return false;
    std::size_t pos = 12;
    slots.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (pos + kFixedBytes > end) return false;
        const unsigned char* e = d + pos;
        std::uint16_t flags = big_endian::u16(e + 60);
        std::size_t header = kFixedBytes;
        if (flags & kExtended) {
            if (version < 3) return false;
            header += 2;
        }
        if (pos + header >= end) return false;
        std::size_t len = flags & kNameMask;
        if (len == kNameMask || pos + header + len >= end || e[header + len] != '\0') {
            const void* nul = std::memchr(e + header, '\0', end - pos - header);
            if (!nul) return false;
            len = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - (e + header));
        }
        if ((big_endian::u32(e + 24) & 0170000) == 0040000) return false;  // a sparse folder entry
        slots.push_back(
            {static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(header), static_cast<std::uint32_t>(len)});
        if (is_attributes(name(slots.back()))) attributes.push_back(slots.size() - 1);
        pos += (header + len + 8) & ~std::size_t{7};
        if (pos > end) return false;
    }
    // Extensions: a split or sparse index is left to libgit2.
    while (pos + 8 <= end) {
        const unsigned char* x = d + pos;
        if (std::memcmp(x, "link", 4) == 0 || std::memcmp(x, "sdir", 4) == 0) return false;
        std::size_t len = big_endian::u32(x + 4);
        if (len > end - pos - 8) return false;
        pos += 8 + len;
    }
    return true;
}

std::optional<git_index_entry> IndexFile::entry(const Slot& s) const {
    const unsigned char* e = file->data() + s.offset;
    std::uint16_t flags = big_endian::u16(e + 60);
    if (flags & (kAssumeValid | kStageMask)) return std::nullopt;
    git_index_entry x{};
    x.ctime = {static_cast<std::int32_t>(big_endian::u32(e)), big_endian::u32(e + 4)};
    x.mtime = {static_cast<std::int32_t>(big_endian::u32(e + 8)), big_endian::u32(e + 12)};
    x.dev = big_endian::u32(e + 16);
    x.ino = big_endian::u32(e + 20);
    x.mode = big_endian::u32(e + 24);
    x.uid = big_endian::u32(e + 28);
    x.gid = big_endian::u32(e + 32);
    x.file_size = big_endian::u32(e + 36);
    std::memcpy(x.id.id, e + 40, kOidBytes);
    x.flags = static_cast<std::uint16_t>(flags & ~kNameMask);
    x.flags_extended = (flags & kExtended) ? big_endian::u16(e + 62) : 0;
    if (racy(x, file->stat())) return std::nullopt;
    return x;
}

IndexFileHandle read_index_file(git_repository* repo) {
    if (git_repository_is_bare(repo) || !sha1_repository(repo)) return nullptr;
    IndexFileHandle f(new IndexFile);
    f->path = std::string(git_repository_path(repo)) + "index";
    f->file = std::make_unique<ReadIndex>(f->path);
    if (!f->file->data() || !f->parse()) return nullptr;
    return f;
}

bool use_index_slice(git_repository* repo, const IndexFile& index_file, const std::vector<std::string>& paths) {
    struct stat now {};
    if (::stat(index_file.path.c_str(), &now) != 0 || !same_file(now, index_file.file->stat())) return false;
    // The entries of each path and below it, and every .gitattributes.
    std::vector<std::size_t> picked = index_file.attributes;
    for (const auto& p : paths) {
        std::string_view key = p;
        while (key.ends_with('/')) key.remove_suffix(1);
        std::size_t i = index_file.lower_bound(key);
        if (i < index_file.slots.size() && index_file.name(index_file.slots[i]) == key) picked.push_back(i);
        std::string folder = std::string(key) + "/";
        for (std::size_t j = index_file.lower_bound(folder);
             j < index_file.slots.size() && index_file.name(index_file.slots[j]).starts_with(folder); ++j)
            picked.push_back(j);
    }
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    Index slice;
    if (git_index_new(slice.out()) != 0) {
        git_error_clear();
        return false;
    }
    for (std::size_t i : picked) {
        const auto& slot = index_file.slots[i];
        auto entry = index_file.entry(slot);
        if (!entry) return false;
        std::string path(index_file.name(slot));
        entry->path = path.c_str();
        if (git_index_add(slice.get(), &*entry) != 0) {
            git_error_clear();
            return false;
        }
    }
    if (git_repository_set_index(repo, slice.get()) != 0) {
        git_error_clear();
        return false;
    }
    if (git_index_set_caps(slice.get(), GIT_INDEX_CAPABILITY_FROM_OWNER) != 0 ||
        (git_index_caps(slice.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) {
        git_error_clear();
        drop_index_slice(repo);
        return false;
    }
    return true;
}

void drop_index_slice(git_repository* repo) {
    git_repository_set_index(repo, nullptr);
    git_error_clear();
}

}  // namespace git_core::diff
