/*
 * Reads git's index file as sorted rows or as two hashes, one over the entries and one over the
 * conflicted ones. read and fingerprint load the file's bytes and try parse_index first, by way of
 * parse_rows and parse_fingerprint. A file it declines goes to libgit2, while a damaged one ends
 * in an error. Both routes must take the same fields from an entry and hash them alike, or the
 * result would depend on which one read the file.
 */
#include "git_core/objects/index_snapshot.hpp"

#include "git_core/objects/big_endian.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/libgit2/startup.hpp"
#include "git_core/siphash13.hpp"
#include "git_core/text.hpp"
#include "platform/regular_file.hpp"

#include <fmt/format.h>
#include <git2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace git_core::objects::index_file {

namespace {

using git2::Index;

Result<Index> open_index(const std::filesystem::path& file) {
    ensure_libgit2();
    // libgit2 reads a missing file as an empty index; here it is no index at all.
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) {
        return fail(EngineError::other(
            fmt::format("could not read the index file '{}': {}", file.string(), std::strerror(errno))));
    }
    Index index;
    if (git_index_open(index.out(), file.c_str()) < 0) return fail(EngineError::other(git2::last_message()));
    return index;
}

// These are the same three marks that parse_index takes from the raw flag words.
std::uint8_t flags_of(const git_index_entry& entry) {
    std::uint8_t flags = 0;
    if (entry.flags & GIT_INDEX_ENTRY_VALID) flags |= kAssumeValid;
    if (entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) flags |= kSkipWorktree;
    if (entry.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) flags |= kIntentToAdd;
    return flags;
}

IndexRow row_of(const git_index_entry& entry) {
    IndexRow row;
    row.path = entry.path;
    row.stage = static_cast<std::uint16_t>(GIT_INDEX_ENTRY_STAGE(&entry));
    std::memcpy(row.id.data(), entry.id.id, row.id.size());
    row.mode = entry.mode;
    row.flags = flags_of(entry);
    return row;
}

// Path and id are preceded by their lengths, so that the end of one field cannot be taken for the
// start of the next. Field order and widths must match feed_raw, or the same index would get two
// fingerprints.
void feed(SipHasher13& h, const git_index_entry& entry, std::uint16_t stage, std::uint8_t flags) {
    std::size_t path_size = std::strlen(entry.path);
    h.write_le<std::uint64_t>(path_size);
    h.write(entry.path, path_size);
    h.write_le<std::uint16_t>(stage);
    h.write_le<std::uint64_t>(20);
    h.write(entry.id.id, 20);
    h.write_le<std::uint32_t>(entry.mode);
    h.write(&flags, 1);
}

// git's index file format, versions 2 to 4, read directly: libgit2's reader
// also builds lookup tables that these reads never use, and on a large index
// that is most of the cost. Anything unexpected (another version, a mandatory
// extension such as a split index, a short file) hands the read to libgit2.
struct RawEntry {
    // Valid during the callback alone: in version 4 it points into a buffer that the next entry
    // rewrites.
    std::string_view path;
    std::uint16_t stage;
    const unsigned char* id;
    std::uint32_t mode;
    std::uint8_t flags;
};

// A failed read gives nothing rather than an error; the callers then turn to open_index, which
// makes its own attempt and reports what went wrong.
std::optional<platform::FileBytes> slurp(const std::filesystem::path& file) {
    auto data = platform::read_steady(file);
    if (!data) return std::nullopt;
    return std::move(data->bytes);
}

enum class Parse { read, declined, damaged };

// Calls `each(RawEntry)` for every entry in file order. Declined: a file this
// reader leaves to libgit2; damaged: one whose header claims more entries
// than it can hold (`count` is then what it claims).
template <class F>
Parse parse_index(std::string_view data, std::size_t& count, F&& each) {
    // The smallest entry takes 64 bytes: 62 fixed, a name and its padding.
    constexpr std::size_t kHeader = 12, kFixed = 62, kSmallestEntry = 64, kChecksum = 20;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (data.size() < kHeader + kChecksum || data.substr(0, 4) != "DIRC") return Parse::declined;
    std::uint32_t version = big_endian::u32(bytes + 4);
    if (version < 2 || version > 4) return Parse::declined;
    count = big_endian::u32(bytes + 8);
    // Entries and extensions end where the 20-byte checksum begins. In a file of 1000 bytes that
    // is 980, leaving room for (980 - 12) / 64 = 15 entries at most.
    const std::size_t end = data.size() - kChecksum;
    // Before anything is sized by it.
    if (count > (end - kHeader) / kSmallestEntry) return Parse::damaged;
    std::size_t at = kHeader;
    std::string previous;  // version 4 compresses each path against the one before
    for (std::size_t i = 0; i < count; ++i) {
        if (at + kFixed > end) return Parse::declined;
        const unsigned char* e = bytes + at;
        // The fixed part is 40 bytes of file data, the 20-byte id and these two bytes of flags.
        std::uint16_t flags = big_endian::u16(e + 60);
        std::size_t name_at = at + kFixed;
        std::uint16_t extended = 0;
        // This bit announces two more bytes of flags before the name, which the format has from
        // version 3 on.
        if (flags & 0x4000) {
            if (version < 3 || name_at + 2 > end) return Parse::declined;
            extended = big_endian::u16(bytes + name_at);
            name_at += 2;
        }
        std::string_view path;
        if (version == 4) {
            // Version 4 stores how many bytes to drop from the end of the previous path, then the
            // new ending up to a NUL.
            std::uint64_t strip = 0;
            std::size_t p = name_at;
            if (p >= end) return Parse::declined;
            unsigned char c = bytes[p++];
            strip = c & 127;
            while (c & 128) {
                // The limit on strip keeps the shift below from overflowing on a long run of
                // continuation bytes.
                if (p >= end || strip > (std::uint64_t(1) << 40)) return Parse::declined;
                c = bytes[p++];
                // Each continuation adds one before shifting, so that no number has two encodings:
                // the bytes 0x80 0x05 give ((0 + 1) << 7) | 5 = 133.
                strip = ((strip + 1) << 7) | (c & 127);
            }
            if (strip > previous.size()) return Parse::declined;
            const void* nul = std::memchr(bytes + p, 0, end - p);
            if (!nul) return Parse::declined;
            std::size_t suffix = static_cast<const unsigned char*>(nul) - (bytes + p);
            // From "src/a.c", dropping 3 bytes and appending "b.c" gives "src/b.c". The buffer
            // must carry over from entry to entry, so entries cannot be skipped or read out of
            // order.
            previous.resize(previous.size() - strip);
            previous.append(data.data() + p, suffix);
            path = previous;
            // Version 4 entries have no padding; the next one starts right after the NUL.
            at = p + suffix + 1;
        } else {
            const void* nul = std::memchr(bytes + name_at, 0, end - name_at);
            if (!nul) return Parse::declined;
            std::size_t length = static_cast<const unsigned char*>(nul) - (bytes + name_at);
            path = data.substr(name_at, length);
            // Older versions pad an entry with 1 to 8 NULs to a multiple of 8. A 9-byte name after
            // 62 fixed bytes makes 71 and rounds to 72; a 10-byte name makes 72 and rounds to 80,
            // as at least one NUL must follow.
            at += (name_at - at + length + 8) & ~std::size_t(7);
            if (at > end) return Parse::declined;
        }
        std::uint8_t row_flags = 0;
        if (flags & 0x8000) row_flags |= kAssumeValid;
        if (extended & 0x4000) row_flags |= kSkipWorktree;
        if (extended & 0x2000) row_flags |= kIntentToAdd;
        // The stage is in bits 12 and 13 of the flags: 0 for a normal entry, 1 to 3 for the sides
        // of a conflict.
        each(RawEntry{path, static_cast<std::uint16_t>((flags >> 12) & 3), e + 40, big_endian::u32(e + 24), row_flags});
    }
    // Extensions whose signature begins with a lower-case letter change the
    // meaning of the entries (a split index, for one): leave those to libgit2.
    while (at + 8 <= end) {
        if (bytes[at] >= 'a' && bytes[at] <= 'z') return Parse::declined;
        // Skips the 4-byte signature, the 4-byte length and the content. The length is widened
        // first so that adding 8 cannot wrap in 32 bits.
        at += 8 + std::size_t(big_endian::u32(bytes + at + 4));
    }
    return Parse::read;
}

// Writes the same bytes as feed does for a libgit2 entry; change the two together.
void feed_raw(SipHasher13& h, const RawEntry& entry) {
    h.write_le<std::uint64_t>(entry.path.size());
    h.write(entry.path.data(), entry.path.size());
    h.write_le<std::uint16_t>(entry.stage);
    h.write_le<std::uint64_t>(20);
    h.write(entry.id, 20);
    h.write_le<std::uint32_t>(entry.mode);
    h.write(&entry.flags, 1);
}

// Copies path and id, since the raw entry merely points at memory that does not outlive the parse.
IndexRow row_of(const RawEntry& entry) {
    IndexRow row;
    row.path.assign(entry.path);
    row.stage = entry.stage;
    std::memcpy(row.id.data(), entry.id, row.id.size());
    row.mode = entry.mode;
    row.flags = entry.flags;
    return row;
}

void sort_rows(std::vector<IndexRow>& rows) {
    // The index is usually in this order already; the check is cheaper than a sort.
    if (!std::is_sorted(rows.begin(), rows.end(), row_before)) std::sort(rows.begin(), rows.end(), row_before);
}

EngineError damaged(std::size_t count, std::size_t size) {
    return EngineError::other(
        fmt::format("the index file is damaged: it claims {} entries, more than its {} bytes can hold", count, size));
}

}  // namespace

// Has three outcomes: rows, an empty optional when the file is left to libgit2, and an error when
// it is damaged. Rows gathered before a late decline are thrown away.
Result<std::optional<std::vector<IndexRow>>> parse_rows(std::string_view data) {
    std::vector<IndexRow> rows;
    std::size_t count = 0;
    Parse parsed = parse_index(data, count, [&](const RawEntry& e) {
        // parse_index sets count and checks it against the file's size before the first callback,
        // so a false count cannot cause a huge reservation.
        if (rows.empty()) rows.reserve(count);
        rows.push_back(row_of(e));
    });
    if (parsed == Parse::damaged) return fail(damaged(count, data.size()));
    if (parsed == Parse::declined) return std::nullopt;
    sort_rows(rows);
    return rows;
}

// Hashes entries as they are parsed, in file order, without building rows. The second hash takes
// just the entries with a stage other than 0, so staging an ordinary change leaves it as it was.
Result<std::optional<IndexFingerprint>> parse_fingerprint(std::string_view data) {
    SipHasher13 all;
    SipHasher13 conflicts;
    std::size_t count = 0;
    Parse parsed = parse_index(data, count, [&](const RawEntry& e) {
        feed_raw(all, e);
        if (e.stage != 0) feed_raw(conflicts, e);
    });
    if (parsed == Parse::damaged) return fail(damaged(count, data.size()));
    if (parsed == Parse::declined) return std::nullopt;
    return IndexFingerprint{all.finish(), conflicts.finish()};
}

// Orders by path, then by stage, so the versions of a conflicted path stand together as stages 1,
// 2, 3.
bool row_before(const IndexRow& a, const IndexRow& b) {
    // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
    int c = a.path.compare(b.path);
    return c != 0 ? c < 0 : a.stage < b.stage;
}

Result<std::vector<IndexRow>> read(const std::filesystem::path& file) {
    if (auto data = slurp(file)) {
        auto rows = parse_rows(data->view());
        if (!rows) return fail(std::move(rows.error()));
        // An empty optional falls through to libgit2, as does a file that slurp could not read.
        if (*rows) return std::move(**rows);
    }
    auto index = open_index(file);
    if (!index) return fail(std::move(index.error()));
    std::size_t count = git_index_entrycount(index->get());
    std::vector<IndexRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const git_index_entry* entry = git_index_get_byindex(index->get(), i)) rows.push_back(row_of(*entry));
    }
    sort_rows(rows);
    return rows;
}

// Follows the same route as read: the direct parser first, then libgit2 for what it declines.
Result<IndexFingerprint> fingerprint(const std::filesystem::path& file) {
    if (auto data = slurp(file)) {
        auto direct = parse_fingerprint(data->view());
        if (!direct) return fail(std::move(direct.error()));
        if (*direct) return **direct;
    }
    auto index = open_index(file);
    if (!index) return fail(std::move(index.error()));
    SipHasher13 all;
    SipHasher13 conflicts;
    std::size_t count = git_index_entrycount(index->get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index->get(), i);
        if (!entry) continue;
        std::uint8_t flags = flags_of(*entry);
        auto stage = static_cast<std::uint16_t>(GIT_INDEX_ENTRY_STAGE(entry));
        // Stage and flags are worked out once and fed to both hashes, as feed_raw does with the
        // fields of a raw entry.
        feed(all, *entry, stage, flags);
        if (stage != 0) feed(conflicts, *entry, stage, flags);
    }
    return IndexFingerprint{all.finish(), conflicts.finish()};
}

// All or nothing: one path that is not valid UTF-8 makes the whole answer empty, so a caller never
// gets a partial list.
std::optional<std::vector<std::string>> paths_as_text(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    out.reserve(paths.size());
    for (const auto& p : paths) {
        if (!is_valid_utf8(p)) return std::nullopt;
        out.push_back(p);
    }
    return out;
}

// Hashes the bytes as they stand, without the length that feed writes before a path.
std::uint64_t siphash13(std::string_view bytes) {
    SipHasher13 h;
    h.write(bytes.data(), bytes.size());
    return h.finish();
}

}  // namespace git_core::objects::index_file
