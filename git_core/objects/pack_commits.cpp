#include "git_core/objects/pack_commits.hpp"

#include "git_core/objects/big_endian.hpp"
#include "git_core/objects/id_search.hpp"
#include "git_core/objects/pack_index.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace git_core::objects {

namespace {

constexpr std::size_t kHash = GIT_OID_RAWSZ;
constexpr std::uint64_t kTrailer = 2 * kHash;
constexpr unsigned kCommitType = 1;
constexpr std::size_t kInflateRoom = 258;

}  // namespace

PackCommits::PackCommits(std::filesystem::path pack_dir, MappedFiles* shared)
    : pack_dir_(std::move(pack_dir)), shared_(shared) {}

PackCommits::~PackCommits() {
    if (stream_) {
        inflateEnd(stream_);
        delete stream_;
    }
}

// A version-2 index and its pack, both as git wrote them and of one another.
std::optional<PackCommits::Pack> PackCommits::open_pack(const std::filesystem::path& index_file, MappedFiles* shared) {
    Pack pack;
    pack.index = FileView::open(index_file, shared);
    std::filesystem::path data_file = index_file;
    data_file.replace_extension(".pack");
    pack.data = FileView::open(data_file, shared);
    if (!pack.index || !pack.data) return std::nullopt;
    const std::uint64_t index_size = pack.index->size();
    if (pack.data->size() < 12 + kHash) return std::nullopt;
    auto layout = pack_index_layout(*pack.index);
    // Only version 2, and only a table of 64-bit offsets of whole entries.
    if (!layout || layout->version != 2 || (index_size - kTrailer - layout->large_at) % 8 != 0) return std::nullopt;
    pack.layout = *layout;

    const unsigned char* pack_header = pack.data->at(0, 12);
    if (!pack_header || std::memcmp(pack_header, "PACK", 4) != 0) return std::nullopt;
    const std::uint32_t version = big_endian::u32(pack_header + 4);
    if ((version != 2 && version != 3) || big_endian::u32(pack_header + 8) != pack.layout.count) return std::nullopt;
    std::array<unsigned char, kHash> named{};
    const unsigned char* in_index = pack.index->at(index_size - kTrailer, kHash);
    if (!in_index) return std::nullopt;
    std::memcpy(named.data(), in_index, kHash);
    const unsigned char* in_pack = pack.data->at(pack.data->size() - kHash, kHash);
    if (!in_pack || std::memcmp(in_pack, named.data(), kHash) != 0) return std::nullopt;
    return pack;
}

void PackCommits::load_packs() {
    loaded_ = true;
    std::vector<std::filesystem::path> indexes;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(pack_dir_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& file = it->path();
        if (file.extension() == ".idx" && file.filename().native().starts_with("pack-")) indexes.push_back(file);
    }
    // Two descriptors a pack: a repository that was never repacked is left
    // to libgit2, which limits its open files itself.
    if (indexes.size() > kMostPacks) return;
    for (const auto& file : indexes)
        if (auto pack = open_pack(file, shared_)) packs_.push_back(std::move(*pack));
}

std::optional<std::uint32_t> PackCommits::find(Pack& pack, const git_oid& id) {
    const unsigned first = id.id[0];
    const auto& fanout = pack.layout.fanout;
    return find_id(*pack.index, pack.layout.ids_at, first ? fanout[first - 1] : 0, fanout[first], id);
}

std::optional<std::uint64_t> PackCommits::entry_offset(Pack& pack, std::uint32_t position) {
    const unsigned char* small = pack.index->at(pack.layout.offsets_at + std::uint64_t(position) * 4, 4);
    if (!small) return std::nullopt;
    std::uint64_t offset = big_endian::u32(small);
    if (offset & 0x80000000u) {
        const std::uint64_t k = offset & 0x7fffffffu;
        if (k >= pack.layout.large_count) return std::nullopt;
        const unsigned char* large = pack.index->at(pack.layout.large_at + k * 8, 8);
        if (!large) return std::nullopt;
        offset = big_endian::u64(large);
    }
    if (offset < 12 || offset >= pack.data->size() - kHash) return std::nullopt;
    return offset;
}

// Inflates the entry at `offset` into out_ when it is a whole commit whose
// stream ends exactly at its stated size.
bool PackCommits::entry_header(Pack& pack, std::uint64_t offset, EntryHeader& out) {
    const std::uint64_t end = pack.data->size() - kHash;
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(16, end - offset));
    const unsigned char* header = pack.data->at(offset, available);
    if (!header) return false;
    unsigned char c = header[0];
    out.type = (c >> 4) & 7;
    out.size = c & 15;
    out.used = 1;
    for (unsigned shift = 4; c & 0x80; shift += 7) {
        if (out.used >= available || shift > 57) return false;
        c = header[out.used++];
        out.size |= std::uint64_t(c & 0x7f) << shift;
    }
    return true;
}

bool PackCommits::inflate_commit(Pack& pack, std::uint64_t offset) {
    const std::uint64_t end = pack.data->size() - kHash;
    EntryHeader entry;
    if (!entry_header(pack, offset, entry)) return false;
    const std::uint64_t size = entry.size;
    const std::size_t used = entry.used;
    if (entry.type != kCommitType || size > kLargestCommit) return false;

    if (!stream_) {
        stream_ = new z_stream{};
        if (inflateInit(stream_) != Z_OK) {
            delete stream_;
            stream_ = nullptr;
            return false;
        }
    } else if (inflateReset(stream_) != Z_OK) {
        return false;
    }
    // Room past the stated size: zlib decodes in its fast loop only while
    // 258 bytes of output are free (a commit of a few hundred bytes would
    // otherwise go symbol by symbol), and a stream that goes past the size
    // is refused by the size check below, or fills the room and is refused.
    out_.resize(static_cast<std::size_t>(size) + kInflateRoom);
    stream_->next_out = reinterpret_cast<Bytef*>(out_.data());
    stream_->avail_out = static_cast<uInt>(out_.size());
    std::uint64_t at = offset + used;
    for (;;) {
        auto piece = pack.data->run(at, static_cast<std::size_t>(std::min<std::uint64_t>(end - at, 1u << 20)));
        if (piece.empty()) return false;
        stream_->next_in = const_cast<Bytef*>(piece.data());
        stream_->avail_in = static_cast<uInt>(piece.size());
        const int rc = inflate(stream_, Z_NO_FLUSH);
        at += piece.size() - stream_->avail_in;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK || stream_->avail_out == 0) return false;
    }
    if (stream_->total_out != size) return false;
    out_.resize(static_cast<std::size_t>(size));
    return true;
}

void PackCommits::expect(std::size_t objects) {
    if (!loaded_) load_packs();
    for (Pack& pack : packs_) {
        pack.index->expect(objects);
        pack.data->expect(objects);
    }
}

void PackCommits::rest() {
    for (Pack& pack : packs_) {
        pack.index->rest();
        pack.data->rest();
    }
}

std::optional<std::string_view> PackCommits::commit(const git_oid& id) {
    if (!loaded_) load_packs();
    // The pack of the last commit first: a walk's commits mostly share one.
    for (std::size_t k = 0; k < packs_.size(); ++k) {
        const std::size_t at = k == 0 ? last_pack_ : (k <= last_pack_ ? k - 1 : k);
        Pack& pack = packs_[at];
        auto position = find(pack, id);
        if (!position) continue;
        last_pack_ = at;
        auto offset = entry_offset(pack, *position);
        if (!offset || !inflate_commit(pack, *offset)) return std::nullopt;
        return std::string_view(out_);
    }
    return std::nullopt;
}

std::optional<bool> PackCommits::is_commit(const git_oid& id) {
    if (!loaded_) load_packs();
    for (Pack& pack : packs_) {
        auto position = find(pack, id);
        if (!position) continue;
        auto offset = entry_offset(pack, *position);
        EntryHeader entry;
        // Types 1 to 4 are whole objects (commit, tree, blob, tag); a delta's
        // type is its base's.
        if (!offset || !entry_header(pack, *offset, entry) || entry.type < 1 || entry.type > 4) return std::nullopt;
        return entry.type == kCommitType;
    }
    return std::nullopt;
}

}  // namespace git_core::objects
