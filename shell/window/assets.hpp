// The front end's files, embedded in the executable brotli-compressed.
//
// `tools/embed` writes a .cpp that defines `embedded_frontend()` from the Vite
// output; only the `talvoru` executable links it, so libraries and their tests
// do not rebuild when the front end changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct EmbeddedFile {
    std::string_view path;        // absolute request path, "/index.html"
    std::string_view compressed;  // brotli stream
};

// CSP source expressions ("'sha256-...'") of the inline scripts of one HTML file.
struct PageHashes {
    std::string_view path;
    std::vector<std::string_view> script_hashes;
};

struct EmbeddedAssets {
    std::vector<EmbeddedFile> files;
    std::vector<PageHashes> pages;
    // Hash of the script the shell itself injects; filled by `shell_context`.
    std::string global_script_hash;

    const EmbeddedFile* find(std::string_view path) const;
    std::vector<std::string_view> hashes_for(std::string_view path) const;
};

// Defined by the generated file (tools/embed).
const EmbeddedAssets& embedded_frontend();

// Decompresses one brotli stream; nothing when the stream is corrupt.
std::optional<std::string> brotli_decompress(std::string_view compressed);

// MIME type for a request path, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace shell
