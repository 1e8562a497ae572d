/*
 * The checks run in order of dependence: a size floor guards the first read, the signature picks
 * the version and the start of the fan-out, and the fan-out's last entry gives the object count
 * that the file size is then held to. Table positions are filled in last, so a layout that is
 * returned has passed them all.
 */
#include "git_core/objects/pack_index.hpp"

#include "git_core/objects/big_endian.hpp"

#include <cstring>

namespace git_core::objects {

namespace {

constexpr std::uint64_t kHash = 20;
constexpr std::uint64_t kHeader = 8;
constexpr std::uint64_t kFanout = 256 * 4;
constexpr std::uint64_t kTrailer = 2 * kHash;

using Refusal = std::unexpected<std::string>;

}  // namespace

// Sizes are worked out in 64 bits: a fan-out may claim up to 2^32 - 1
// objects, and a 32-bit product lets an index of a few bytes pass.
std::expected<PackIndexLayout, std::string> pack_index_layout(FileView& index) {
    const std::uint64_t size = index.size();
    if (size < kFanout + kTrailer) return Refusal("index file is too small");
    PackIndexLayout layout;
    const unsigned char* head = index.at(0, kHeader);
    if (!head) return Refusal("index file cannot be read");
    std::uint64_t fanout_at = 0;
    // Version 1 has no signature and opens with its fan-out, so a file without these four bytes is
    // read as version 1.
    if (std::memcmp(head, "\377tOc", 4) == 0) {
        layout.version = big_endian::u32(head + 4);
        if (layout.version != 2)
            return Refusal("index file is version " + std::to_string(layout.version) + " and is not supported");
        // The first floor of 1064 bytes suits version 1; the 8-byte header raises it to 1072.
        if (size < kHeader + kFanout + kTrailer) return Refusal("index file is too small");
        fanout_at = kHeader;
    } else {
        layout.version = 1;
    }
    const unsigned char* fanout = index.at(fanout_at, kFanout);
    if (!fanout) return Refusal("index file cannot be read");
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        layout.fanout[i] = big_endian::u32(fanout + i * 4);
        if (layout.fanout[i] < previous) return Refusal("non-monotonic index");
        previous = layout.fanout[i];
    }
    layout.count = layout.fanout[255];
    const std::uint64_t count = layout.count;
    // Version 1 keeps each offset beside its id in 24-byte records, so the separate table
    // positions stay zero.
    if (layout.version == 1) {
        if (size != kFanout + kTrailer + count * (kHash + 4)) return Refusal("wrong index v1 file size");
        return layout;
    }
    // An object takes 28 bytes here: id, checksum and 32-bit offset. One object sits right behind
    // the pack's header, so at most count - 1 need a 64-bit offset. With 3 objects the size must
    // lie between 1156 and 1172, and 1164 means one large offset. The test for zero keeps count -
    // 1 from wrapping.
    const std::uint64_t least = kHeader + kFanout + kTrailer + count * (kHash + 4 + 4);
    const std::uint64_t most = least + (count ? (count - 1) * 8 : 0);
    if (size < least || size > most) return Refusal("wrong index v2 file size");
    layout.ids_at = kHeader + kFanout;
    layout.offsets_at = layout.ids_at + count * (kHash + 4);
    layout.large_at = layout.offsets_at + count * 4;
    layout.large_count = (size - least) / 8;
    return layout;
}

}  // namespace git_core::objects
