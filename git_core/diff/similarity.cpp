// Rename similarity measured as git measures it: each file is cut into spans
// (a line, or 64 bytes when no line end comes first), each span hashed; two
// files share the bytes of the spans they have in common. A last piece that
// is neither ended by a newline nor 64 bytes long is not counted.
#include "git_core/diff/internal.hpp"

#include <algorithm>
#include <cstring>

namespace git_core::diff {

namespace {

constexpr std::size_t kBinaryProbe = 8000;  // a NUL in the first bytes makes a file binary

}  // namespace

Spans file_spans(std::string_view content) {
    Spans out;
    out.size = content.size();
    const char* buf = content.data();
    std::size_t len = content.size();
    bool text = std::memchr(buf, 0, std::min(len, kBinaryProbe)) == nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(len / 32 + 1);
    std::uint32_t accum1 = 0, accum2 = 0, n = 0;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned c = static_cast<unsigned char>(buf[i]);
        // A CR before an LF in text does not count.
        if (text && c == '\r' && i + 1 < len && buf[i + 1] == '\n') continue;
        std::uint32_t old1 = accum1;
        accum1 = (accum1 << 7) ^ (accum2 >> 25);
        accum2 = (accum2 << 7) ^ (old1 >> 25);
        accum1 += c;
        if (++n < 64 && c != '\n') continue;
        spans.emplace_back((accum1 + accum2 * 0x61) % kSpanHashes, n);
        n = accum1 = accum2 = 0;
    }
    std::ranges::sort(spans);
    for (const auto& [hash, count] : spans) {
        if (!out.hashes.empty() && out.hashes.back() == hash) {
            out.bytes.back() += count;
        } else {
            out.hashes.push_back(hash);
            out.bytes.push_back(count);
        }
    }
    return out;
}

std::uint64_t shared_bytes(const Spans& a, const Spans& b) {
    std::uint64_t shared = 0;
    std::size_t i = 0, j = 0;
    while (i < a.hashes.size() && j < b.hashes.size()) {
        if (a.hashes[i] < b.hashes[j]) {
            ++i;
        } else if (b.hashes[j] < a.hashes[i]) {
            ++j;
        } else {
            shared += std::min(a.bytes[i++], b.bytes[j++]);
        }
    }
    return shared;
}

}  // namespace git_core::diff
