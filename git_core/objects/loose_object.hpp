// A loose object file inflated whole and checked as git checks one: a single
// complete zlib stream with nothing after it, whose "TYPE SIZE\0" header
// names one of the four object types and the exact length that follows.
// libgit2 1.5.1 cannot be trusted with such a file: its inflate loop reads
// zlib's "no progress possible" as "try again", so a stream cut short (what
// a crash or a full disk leaves) keeps it busy for ever.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace git_core::objects {

// Numbered as git and libgit2 number them.
enum class LooseType { commit = 1, tree = 2, blob = 3, tag = 4 };

struct LooseHeader {
    LooseType type;
    std::uint64_t size;
};

// Room for the body: `allocate(size + 1)` answers that many bytes, or null.
// The body is written there and ended with a NUL.
using BodyRoom = std::function<unsigned char*(std::size_t)>;

// The header of the object in `file` (the loose file's bytes) with its body
// written to room from `allocate`, or why git would refuse the file. The
// work is bounded by the file's size: a header that claims more than deflate
// could have packed into it is refused before anything is allocated.
std::expected<LooseHeader, std::string> inflate_loose_object(std::span<const unsigned char> file,
                                                             const BodyRoom& allocate);

// The header alone, from the first bytes of a loose file of `file_size`
// bytes, checked as inflate_loose_object checks it; nullopt when `start`
// ends before the header does and the file goes on.
std::expected<std::optional<LooseHeader>, std::string> loose_object_header(std::span<const unsigned char> start,
                                                                           std::uint64_t file_size);

// The header and the first `want` bytes of the body (all of it when shorter),
// from the first bytes of a loose file of `file_size` bytes; nullopt when
// `start` ends before them and the file goes on. Nothing past them is checked.
struct LooseStart {
    LooseHeader header;
    std::string body;
};
std::expected<std::optional<LooseStart>, std::string> loose_object_start(std::span<const unsigned char> start,
                                                                         std::uint64_t file_size, std::size_t want);

}  // namespace git_core::objects
