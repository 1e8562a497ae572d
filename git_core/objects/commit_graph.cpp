/*
 * Reads git's commit-graph into layers and answers questions about commits by position. open looks
 * for a graph and checks that the repository permits one, then open_folder loads the single file,
 * or else a chain, passing each file through add_layer, which checks its layout before keeping it.
 * A commit's position is global: its layer's first position plus its index in that layer's sorted
 * id table. find turns an id into a position, and the other readers go back through layer_of to an
 * offset in that layer's file. A pointer from FileView::at lasts until the next call, so each
 * reader decodes its numbers before reading again.
 */
#include "git_core/objects/commit_graph.hpp"

#include "git_core/line_files.hpp"
#include "git_core/objects/big_endian.hpp"
#include "git_core/objects/id_search.hpp"
#include "git_core/objects/replace_refs.hpp"
#include "text/lines.hpp"

#include <git2.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace git_core::objects {

namespace {

// Stands in a record's parent slot when there is no such parent.
constexpr std::uint32_t kParentNone = 0x70000000;
// Set in the second parent slot when a commit has more than two parents; the low 31 bits are then
// an index into the edge list.
constexpr std::uint32_t kExtraEdges = 0x80000000;
// Marks the last parent in a run of edge-list entries.
constexpr std::uint32_t kLastEdge = 0x80000000;
// Set in a date offset too large for 31 bits; the low bits then index the table of 64-bit offsets.
constexpr std::uint32_t kDateOverflow = 0x80000000;
constexpr std::size_t kHash = GIT_OID_RAWSZ;
// A record is 36 bytes: the 20-byte tree id, two parent words, a word holding the level and the
// top two time bits, and the low 32 time bits.
constexpr std::size_t kRecord = kHash + 16;

// With the error code overload, a path that cannot be examined counts as absent instead of
// throwing.
bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// git reads no graph, or reads it differently, in these repositories.
bool graph_allowed(git_repository* repo, const std::filesystem::path& common) {
    // A shallow clone cuts history off and grafts replace parents, so the parents stored in a
    // graph may not be the ones to walk.
    if (git_repository_is_shallow(repo) == 1) return false;
    if (file_exists(common / "info" / "grafts")) return false;
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, repo) == 0) {
        // Stays 1 when the key is not set, so a graph is used unless the configuration turns it
        // off.
        int enabled = 1;
        if (git_config_get_bool(&enabled, config, "core.commitGraph") == 0 && !enabled) {
            git_config_free(config);
            return false;
        }
        git_config_free(config);
    }
    return !has_replace_refs(common);
}

}  // namespace

CommitGraph::~CommitGraph() = default;

void CommitGraph::rest() {
    for (Layer& layer : layers_) layer.file->rest();
}

std::unique_ptr<CommitGraph> CommitGraph::open(git_repository* repo, MappedFiles* shared) {
    std::filesystem::path common = git_repository_commondir(repo);
    // The checks read the configuration and the references: not worth it
    // when there is no graph to read.
    const std::filesystem::path info = common / "objects" / "info";
    if (!file_exists(info / "commit-graph") && !file_exists(info / "commit-graphs" / "commit-graph-chain"))
        return nullptr;
    if (!graph_allowed(repo, common)) return nullptr;
    return open_folder(common / "objects", shared);
}

// Makes none of the repository checks that open makes. A single file takes precedence over a
// chain, and if it is refused the chain is not tried.
std::unique_ptr<CommitGraph> CommitGraph::open_folder(const std::filesystem::path& objects, MappedFiles* shared) {
    std::unique_ptr<CommitGraph> graph(new CommitGraph());
    std::filesystem::path single = objects / "info" / "commit-graph";
    if (file_exists(single)) {
        if (graph->add_layer(single, shared)) return graph;
        return nullptr;
    }
    auto chain = read_line_file(objects / "info" / "commit-graphs" / "commit-graph-chain");
    if (!chain) return nullptr;
    // The chain lists the base layer first. The order matters: add_layer wants each file's base
    // count to equal the number of layers already loaded, 0 for the first line, 1 for the second.
    for (std::string_view line : text::split_lines(*chain)) {
        if (line.empty()) continue;
        const std::string name = "graph-" + std::string(line) + ".graph";
        if (!graph->add_layer(objects / "info" / "commit-graphs" / name, shared)) return nullptr;
    }
    if (graph->layers_.empty()) return nullptr;
    return graph;
}

// Checks one file and appends it as the newest layer. On false the caller drops the whole graph,
// since later layers hold positions that count the commits of earlier ones.
bool CommitGraph::add_layer(const std::filesystem::path& path, MappedFiles* shared) {
    Layer l;
    l.file = FileView::open(path, shared);
    // The least a usable file can hold: the 8-byte header, one 12-byte table entry and the
    // 1024-byte fan-out.
    if (!l.file || l.file->size() < 8 + 12 + 256 * 4) return false;
    FileView& file = *l.file;
    const unsigned char* p = file.at(0, 8);
    // Byte 4 is the format version and byte 5 the hash version, where 1 means SHA-1 and fits the
    // 20-byte ids read here.
    if (!p || std::memcmp(p, "CGPH", 4) != 0 || p[4] != 1 || p[5] != 1) return false;
    const unsigned chunks = p[6];
    const unsigned bases = p[7];
    if (bases != layers_.size()) return false;
    // The table has one closing entry after the last chunk, whose offset tells where that chunk
    // ends. Four chunks make 5 * 12 = 60 bytes.
    const std::size_t table_size = (chunks + 1) * 12;
    if (8 + table_size > file.size()) return false;
    const unsigned char* table = file.at(8, table_size);
    if (!table) return false;
    std::uint64_t fanout = 0, data_len = 0, lookup_len = 0, edge_len = 0, dates_len = 0;
    for (unsigned i = 0; i < chunks; ++i) {
        const unsigned char* entry = table + i * 12;
        std::uint32_t id = big_endian::u32(entry);
        // An entry is a 4-byte id and an 8-byte offset, so entry + 16 is the offset of the next
        // entry, and thereby the end of this chunk.
        std::uint64_t start = big_endian::u64(entry + 4), end = big_endian::u64(entry + 16);
        if (start > file.size() || end > file.size() || end < start) return false;
        switch (id) {
            case 0x4f494446:
                fanout = start;
                if (end - start < 256 * 4) return false;
                break;  // OIDF
            case 0x4f49444c:
                l.lookup = start;
                lookup_len = end - start;
                break;  // OIDL
            case 0x43444154:
                l.data = start;
                data_len = end - start;
                break;  // CDAT
            case 0x45444745:
                l.edges = start;
                edge_len = end - start;
                break;  // EDGE
            case 0x47444132:
                l.dates = start;
                dates_len = end - start;
                break;  // GDA2
            case 0x47444f32:
                l.date_overflows = start;
                l.date_overflow_count = (end - start) / 8;
                break;  // GDO2
            default: break;
        }
    }
    // Offset 0 is the file's header, so it can stand for a chunk that was not found. These three
    // are required; edges and dates are optional.
    if (!fanout || !l.lookup || !l.data) return false;
    const unsigned char* fan = file.at(fanout, 256 * 4);
    if (!fan) return false;
    for (std::size_t i = 0; i < 256; ++i) {
        l.fanout[i] = big_endian::u32(fan + i * 4);
        // A fan-out that goes down sends look-ups past the id table; git drops such a graph too.
        if (i > 0 && l.fanout[i] < l.fanout[i - 1]) return false;
    }
    // Each fan-out entry counts the ids whose first byte is at most its index, so the last one
    // counts the whole layer.
    l.count = l.fanout[255];
    if (lookup_len < std::uint64_t(l.count) * kHash || data_len < std::uint64_t(l.count) * kRecord) return false;
    l.edge_count = edge_len / 4;
    // A date chunk too short for the layer is treated as absent. One layer without dates then
    // turns corrected dates off for the whole graph, because levels and dates cannot be compared
    // with each other.
    if (dates_len < std::uint64_t(l.count) * 4) l.dates = 0;
    corrected_dates_ = corrected_dates_ && l.dates != 0;
    // With 1000 commits in the layers below, this layer's first commit has position 1000.
    l.first = total_;
    // Levels of 0 come from writers that computed none (they write none at
    // all): no order can rest on them. git looks at the first record only;
    // the last one is checked as well.
    for (std::uint32_t i : {0u, l.count ? l.count - 1 : 0u}) {
        if (l.count == 0) break;
        // Byte 28 of the record holds the level in its upper 30 bits; the shift drops the two time
        // bits below it.
        const unsigned char* r = file.at(l.data + std::uint64_t(i) * kRecord + kHash + 8, 4);
        if (!r || (big_endian::u32(r) >> 2) == 0) return false;
    }
    total_ += l.count;
    layers_.push_back(std::move(l));
    return true;
}

// Looks from the newest layer down for one that starts at or before the position, and settles on
// layer 0 without a test. There must be at least one layer, which open_folder ensures.
CommitGraph::Layer& CommitGraph::layer_of(std::uint32_t pos) {
    for (std::size_t i = layers_.size(); i-- > 1;)
        if (pos >= layers_[i].first) return layers_[i];
    return layers_[0];
}

const unsigned char* CommitGraph::record(std::uint32_t pos) {
    Layer& l = layer_of(pos);
    return l.file->at(l.data + std::uint64_t(pos - l.first) * kRecord + kHash, kRecord - kHash);
}

// The fan-out narrows the search to ids with the same first byte: for 0x02, with fanout[1] = 10
// and fanout[2] = 14, entries 10 to 13 are searched. The first byte 0 has no entry before it and
// starts at 0.
std::optional<std::uint32_t> CommitGraph::find(const git_oid& id) {
    for (std::size_t li = layers_.size(); li-- > 0;) {
        Layer& l = layers_[li];
        const unsigned first = id.id[0];
        if (auto at = find_id(*l.file, l.lookup, first ? l.fanout[first - 1] : 0, l.fanout[first], id))
            return l.first + *at;
    }
    return std::nullopt;
}

// The id stays zeroed when the table cannot be read.
git_oid CommitGraph::oid(std::uint32_t pos) {
    Layer& l = layer_of(pos);
    git_oid id{};
    if (const unsigned char* p = l.file->at(l.lookup + std::uint64_t(pos - l.first) * kHash, kHash))
        std::memcpy(id.id, p, kHash);
    return id;
}

// Committer time has 34 bits: the low two bits of the third word go above the 32 bits of the
// fourth. A third word of 5 means level 1 and adds 1 << 32 seconds.
std::int64_t CommitGraph::commit_time(std::uint32_t pos) {
    const unsigned char* r = record(pos);
    if (!r) return 0;
    return static_cast<std::int64_t>((std::uint64_t(big_endian::u32(r + 8) & 3) << 32) | big_endian::u32(r + 12));
}

// Answers 0 for an unreadable record, a value that add_layer refuses in a layer's first and last
// records.
std::uint32_t CommitGraph::level(std::uint32_t pos) {
    const unsigned char* r = record(pos);
    return r ? big_endian::u32(r + 8) >> 2 : 0;
}

// The date chunk stores how far the corrected date lies after the commit time, so the two are
// added. If an offset cannot be read, the answer falls back to the level.
std::uint64_t CommitGraph::generation(std::uint32_t pos) {
    if (!corrected_dates_) return level(pos);
    Layer& l = layer_of(pos);
    const unsigned char* d = l.file->at(l.dates + std::uint64_t(pos - l.first) * 4, 4);
    if (!d) return level(pos);
    std::uint64_t offset = big_endian::u32(d);
    if (offset & kDateOverflow) {
        // An offset word of 0x80000003 selects entry 3 of the 8-byte table; an index past its end
        // counts as unreadable.
        const std::uint64_t at = offset & ~std::uint64_t(kDateOverflow);
        const unsigned char* o = at < l.date_overflow_count ? l.file->at(l.date_overflows + at * 8, 8) : nullptr;
        if (!o) return level(pos);
        offset = big_endian::u64(o);
    }
    return static_cast<std::uint64_t>(commit_time(pos)) + offset;
}

// Parent positions are global and may lie in an earlier layer, so they are checked against the
// whole graph's size. When this returns false, some parents may already have been appended to out.
bool CommitGraph::parents(std::uint32_t pos, std::vector<std::uint32_t>& out) {
    const unsigned char* r = record(pos);
    if (!r) return false;
    std::uint32_t p1 = big_endian::u32(r), p2 = big_endian::u32(r + 4);
    if (p1 == kParentNone) return true;
    if (p1 >= total_) return false;
    out.push_back(p1);
    if (p2 == kParentNone) return true;
    if (!(p2 & kExtraEdges)) {
        if (p2 >= total_) return false;
        out.push_back(p2);
        return true;
    }
    Layer& l = layer_of(pos);
    // For a second slot of 0x80000005 the parents after the first are read from edge entries 5, 6
    // and so on, until one has its top bit set. The edge count bounds the loop when no entry has
    // it.
    for (std::uint64_t e = p2 & ~kExtraEdges;; ++e) {
        if (!l.edges || e >= l.edge_count) return false;
        const unsigned char* v = l.file->at(l.edges + e * 4, 4);
        if (!v) return false;
        std::uint32_t value = big_endian::u32(v);
        std::uint32_t parent = value & ~kLastEdge;
        if (parent >= total_) return false;
        out.push_back(parent);
        if (value & kLastEdge) return true;
    }
}

}  // namespace git_core::objects
