// A file's text with its content key, for the highlighter and the outline.
#pragma once

#include "git_core/blob/blob_at.hpp"
#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/repository/repository.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace git_core::blob {

struct KeyedText {
    std::string key;   // "{path}:{16 hex digits}"
    std::string text;  // valid UTF-8 (lossy-decoded when the bytes were not)
};

// The path as passed, ":" and the SipHash-1-3 (zero keys) of the text's bytes
// followed by 0xFF, as 16 lowercase hex digits. It names no source, so the
// same text at the same path has one key from every source.
std::string content_key(std::string_view path, std::string_view text);

// blob::read's errors unchanged; nothing when the content is binary.
Result<std::optional<KeyedText>> read_text(const Repository& handle, const blob::BlobAt& at, std::string_view path,
                                           const cli::ReadCancelFlag& cancel);

}  // namespace git_core::blob
