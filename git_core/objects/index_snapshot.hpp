// An index file read without opening its repository: as a snapshot (every
// entry as a row, for naming what changed) or as a fingerprint (two digests,
// for telling only that something changed).
#pragma once

#include "git_core/errors.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_core::objects::index_file {

inline constexpr std::uint8_t kAssumeValid = 0x01;
inline constexpr std::uint8_t kSkipWorktree = 0x02;
inline constexpr std::uint8_t kIntentToAdd = 0x04;

struct IndexRow {
    std::string path;  // bytes as the index stores them
    std::uint16_t stage = 0;
    std::array<unsigned char, 20> id{};
    std::uint32_t mode = 0;
    std::uint8_t flags = 0;  // kAssumeValid | kSkipWorktree | kIntentToAdd

    bool operator==(const IndexRow&) const = default;
};

// Path bytes (unsigned, a prefix first), then stage.
bool row_before(const IndexRow& a, const IndexRow& b);

struct IndexFingerprint {
    std::uint64_t all = 0;        // over every entry
    std::uint64_t conflicts = 0;  // over the entries at a stage other than 0

    bool operator==(const IndexFingerprint&) const = default;
};

// Every entry of the index file at `file`, sorted by row_before.
Result<std::vector<IndexRow>> read(const std::filesystem::path& file);
Result<IndexFingerprint> fingerprint(const std::filesystem::path& file);

// The same reads over a file's bytes, without libgit2: nothing when this
// reader leaves the file to libgit2 (another version, a split index), an
// error when the file cannot hold the entries its header claims.
Result<std::optional<std::vector<IndexRow>>> parse_rows(std::string_view data);
Result<std::optional<IndexFingerprint>> parse_fingerprint(std::string_view data);

// The same paths as text, or nothing when one is not valid UTF-8.
std::optional<std::vector<std::string>> paths_as_text(const std::vector<std::string>& paths);

// SipHash-1-3 with a zero key over `bytes`; exposed for tests.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace git_core::objects::index_file
