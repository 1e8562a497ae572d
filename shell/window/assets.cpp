/*
 * Finds embedded files and their script hashes by request path, unpacks their brotli data and
 * derives a MIME type from a path's extension.
 */
#include "shell/window/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace shell {

const EmbeddedFile* EmbeddedAssets::find(std::string_view path) const {
    for (const auto& file : files) {
        // The match is exact, leading slash included. The result points into files, so it is valid
        // only while that vector is neither changed nor destroyed.
        if (file.path == path) return &file;
    }
    return nullptr;
}

std::vector<std::string_view> EmbeddedAssets::hashes_for(std::string_view path) const {
    for (const auto& page : pages) {
        if (page.path == path) return page.script_hashes;
    }
    return {};
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    std::array<uint8_t, 64 * 1024> buffer{};
    size_t available_in = compressed.size();
    auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The whole input is offered at once, so a decoder that asks for more has met a cut-off
    // stream; that ends the loop just as an error does.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        size_t available_out = buffer.size();
        uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appends just what this round wrote: with 60000 of the 65536 bytes still free, that is
        // 5536.
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after a complete stream also make the result empty.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // The dot must lie in the last path segment: in "/v1.2/readme" it is at 3 and the slash at 5,
    // so there is no extension. The comparison below is case-sensitive, so ".PNG" gets the
    // fallback type.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const auto ext = path.substr(dot);
        for (const auto& [known, type] : types) {
            if (known == ext) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace shell
