// A file's content as the page receives it: text, or base64 when binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace git_core::blob {

// No content over 20 MiB is read from any source.
inline constexpr std::uint64_t kSizeCap = 20 * 1024 * 1024;
// A NUL among the first 8000 bytes makes content binary (git's own window).
inline constexpr std::size_t kBinaryWindow = 8000;

struct BlobContent {
    std::uint64_t size = 0;  // bytes read, before any text conversion
    bool is_binary = false;
    std::optional<std::string> text;   // when not binary: the bytes, or their lossy UTF-8 decoding
    std::optional<std::string> bytes;  // when binary: the whole content in base64

    bool operator==(const BlobContent&) const = default;
};

// Cannot fail; valid UTF-8 becomes the text without a copy.
BlobContent content(std::string raw);

// Standard alphabet with "=" padding, no line breaks.
std::string base64(std::string_view raw);

}  // namespace git_core::blob
