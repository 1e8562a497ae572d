/*
 * Loads a file through blob::read and returns its text with a key made from the path and that same
 * text. Errors and binary content return before a key is made.
 */
#include "git_core/blob/read_text.hpp"

#include "git_core/blob/read.hpp"
#include "git_core/siphash13.hpp"

#include <fmt/format.h>

namespace git_core::blob {

std::string content_key(std::string_view path, std::string_view text) {
    SipHasher13 hash(0, 0);
    // The path is not hashed, so equal texts under two paths share the digits and differ in the
    // prefix.
    hash.write(text.data(), text.size());
    const unsigned char end = 0xFF;
    hash.write(&end, 1);
    return fmt::format("{}:{:016x}", path, hash.finish());
}

Result<std::optional<KeyedText>> read_text(const Repository& handle, const blob::BlobAt& at, std::string_view path,
                                           const cli::ReadCancelFlag& cancel) {
    auto content = blob::read(handle, at, path, cancel);
    if (!content) return fail(std::move(content.error()));
    if (content->is_binary) return std::optional<KeyedText>{};
    // Must come before the text is moved into the result below, as the key hashes its bytes.
    std::string key = content_key(path, *content->text);
    return std::optional<KeyedText>(KeyedText{std::move(key), std::move(*content->text)});
}

}  // namespace git_core::blob
