/*
 * Maps git's commit-graph files into memory and answers look-ups straight from the mapped bytes.
 * Opening first rules out repositories where the graph must not be used, then takes the single
 * file or, without one, the files of the chain in order; each must pass header, chunk and size
 * checks to become a layer. Layers share one run of positions, earlier layers first, and find
 * turns an id into such a position for the other readers. Those do not check its range, so callers
 * pass only positions below size(). Layer pointers aim into the mappings, which last until the
 * graph is destroyed.
 */
#include "git_core/engine/commit_graph.hpp"

#include <git2.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace git_core::walk {

namespace {

// Marks in the two parent fields of a record: kParentNone means no such parent. The top bit in the
// second field says the rest is an index into the edge list; in an edge entry the same bit marks
// the last parent.
constexpr std::uint32_t kParentNone = 0x70000000;
constexpr std::uint32_t kExtraEdges = 0x80000000;
constexpr std::uint32_t kLastEdge = 0x80000000;
constexpr std::size_t kHash = GIT_OID_RAWSZ;
// A record is 36 bytes: 20 for an id, then two 4-byte parent fields and 8 bytes that pack level
// and time.
constexpr std::size_t kRecord = kHash + 16;

// Fields are big-endian and may sit at any address, so they are put together byte by byte. The
// casts come before the shifts because shifting a promoted int by 24 could overflow.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t(be32(p)) << 32) | be32(p + 4); }

bool file_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// git reads no graph, or reads it differently, in these repositories.
bool graph_allowed(git_repository* repo, const std::filesystem::path& common) {
    if (git_repository_is_shallow(repo) == 1) return false;
    if (file_exists(common / "info" / "grafts")) return false;
    git_config* config = nullptr;
    if (git_repository_config_snapshot(&config, repo) == 0) {
        // The preset stands when the setting is missing, so only an explicit false turns the graph
        // off.
        int enabled = 1;
        if (git_config_get_bool(&enabled, config, "core.commitGraph") == 0 && !enabled) {
            git_config_free(config);
            return false;
        }
        git_config_free(config);
    }
    git_strarray names{};
    bool replaced = false;
    if (git_reference_list(&names, repo) == 0) {
        for (std::size_t i = 0; i < names.count && !replaced; ++i)
            replaced = std::strncmp(names.strings[i], "refs/replace/", 13) == 0;
        git_strarray_dispose(&names);
    }
    return !replaced;
}

}  // namespace

CommitGraph::~CommitGraph() {
    for (const Layer& l : layers_) munmap(const_cast<unsigned char*>(l.base), l.length);
}

std::unique_ptr<CommitGraph> CommitGraph::open(git_repository* repo) {
    std::filesystem::path common = git_repository_commondir(repo);
    if (!graph_allowed(repo, common)) return nullptr;
    return open_folder(common / "objects");
}

// A single file wins over a chain: if it exists but is rejected, the chain is not tried. One bad
// chain file rejects the whole graph, and destroying it unmaps the layers already added.
std::unique_ptr<CommitGraph> CommitGraph::open_folder(const std::filesystem::path& objects) {
    std::unique_ptr<CommitGraph> graph(new CommitGraph());
    std::filesystem::path single = objects / "info" / "commit-graph";
    if (file_exists(single)) {
        if (graph->add_layer(single)) return graph;
        return nullptr;
    }
    std::ifstream chain(objects / "info" / "commit-graphs" / "commit-graph-chain");
    if (!chain) return nullptr;
    std::string line;
    while (std::getline(chain, line)) {
        if (line.empty()) continue;
        if (!graph->add_layer(objects / "info" / "commit-graphs" / ("graph-" + line + ".graph"))) return nullptr;
    }
    if (graph->layers_.empty()) return nullptr;
    return graph;
}

// Nothing is added to the graph until every check has passed; a rejected file is unmapped here, as
// the destructor knows only the stored layers.
bool CommitGraph::add_layer(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size < 8 + 12 + 256 * 4) {
        ::close(fd);
        return false;
    }
    // The mapping stays valid after the descriptor is closed.
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return false;
    Layer l;
    l.base = static_cast<const unsigned char*>(map);
    l.length = static_cast<std::size_t>(st.st_size);
    auto reject = [&] {
        munmap(map, l.length);
        return false;
    };
    const unsigned char* p = l.base;
    if (std::memcmp(p, "CGPH", 4) != 0 || p[4] != 1 || p[5] != 1) return reject();
    const unsigned chunks = p[6];
    const unsigned bases = p[7];
    // A file states how many layers lie below it, so the first must say 0 and the second 1; this
    // catches a chain listed out of order.
    if (bases != layers_.size()) return reject();
    // The table has one entry more than there are chunks, because each chunk ends where the next
    // entry starts. That is why the loop may read 8 bytes at entry + 16 even for the last chunk.
    if (12 + (chunks + 1) * 12 > l.length) return reject();
    std::uint64_t data_len = 0, lookup_len = 0, edge_len = 0;
    for (unsigned i = 0; i < chunks; ++i) {
        const unsigned char* entry = p + 8 + i * 12;
        std::uint32_t id = be32(entry);
        std::uint64_t start = be64(entry + 4), end = be64(entry + 16);
        if (start > l.length || end > l.length || end < start) return reject();
        switch (id) {
            case 0x4f494446: l.fanout = p + start; break;  // OIDF
            case 0x4f49444c: l.lookup = p + start; lookup_len = end - start; break;  // OIDL
            case 0x43444154: l.data = p + start; data_len = end - start; break;  // CDAT
            case 0x45444745: l.edges = p + start; edge_len = end - start; break;  // EDGE
            default: break;
        }
    }
    if (!l.fanout || !l.lookup || !l.data) return reject();
    // The fan-out table is cumulative, so its last entry is the number of commits. The products
    // below are made in 64 bits so that a huge count cannot wrap and pass.
    l.count = be32(l.fanout + 255 * 4);
    if (lookup_len < std::uint64_t(l.count) * kHash || data_len < std::uint64_t(l.count) * kRecord) return reject();
    l.edge_count = edge_len / 4;
    // With 1000 commits in the layers below, this layer's first commit gets position 1000, and
    // position 1005 is its local record 5.
    l.first = total_;
    // Levels of 0 come from writers that computed none (they write none at
    // all): no order can rest on them. A sample tells without reading every record.
    const std::uint32_t step = std::max<std::uint32_t>(1, l.count / 64);
    // With 6400 commits the step is 100 and 64 records are looked at; below 128 commits the step
    // is 1 and each record is.
    for (std::uint32_t i = 0; i < l.count; i += step)
        if ((be32(l.data + std::size_t(i) * kRecord + kHash + 8) >> 2) == 0) return reject();
    total_ += l.count;
    layers_.push_back(l);
    return true;
}

// Goes from the last layer down and takes the first that starts at or before the position. Layer 0
// needs no test, and it exists because opening never returns a graph without layers.
const CommitGraph::Layer& CommitGraph::layer_of(std::uint32_t pos) const {
    for (std::size_t i = layers_.size(); i-- > 1;)
        if (pos >= layers_[i].first) return layers_[i];
    return layers_[0];
}

const unsigned char* CommitGraph::record(std::uint32_t pos) const {
    const Layer& l = layer_of(pos);
    return l.data + std::size_t(pos - l.first) * kRecord;
}

std::optional<std::uint32_t> CommitGraph::find(const git_oid& id) const {
    for (std::size_t li = layers_.size(); li-- > 0;) {
        const Layer& l = layers_[li];
        unsigned first = id.id[0];
        // Entry b counts the ids whose first byte is at most b. For first byte 5 the search runs
        // from entry 4 up to, but not including, entry 5; byte 0 has no entry before it and starts
        // at 0.
        std::uint32_t lo = first ? be32(l.fanout + (first - 1) * 4) : 0;
        std::uint32_t hi = be32(l.fanout + first * 4);
        while (lo < hi) {
            std::uint32_t mid = lo + (hi - lo) / 2;
            int c = std::memcmp(l.lookup + std::size_t(mid) * kHash, id.id, kHash);
            if (c == 0) return l.first + mid;
            if (c < 0) lo = mid + 1;
            else hi = mid;
        }
    }
    return std::nullopt;
}

git_oid CommitGraph::oid(std::uint32_t pos) const {
    const Layer& l = layer_of(pos);
    git_oid id;
    std::memcpy(id.id, l.lookup + std::size_t(pos - l.first) * kHash, kHash);
    return id;
}

std::int64_t CommitGraph::commit_time(std::uint32_t pos) const {
    // The time has 34 bits, its top two being the low bits of the word that also holds the level.
    // A word of 45 means level 11 (45 >> 2) and adds 1 << 32 to the seconds in the next word.
    const unsigned char* r = record(pos) + kHash + 8;
    return static_cast<std::int64_t>((std::uint64_t(be32(r) & 3) << 32) | be32(r + 4));
}

std::uint32_t CommitGraph::level(std::uint32_t pos) const { return be32(record(pos) + kHash + 8) >> 2; }

// A commit without parents is a success that appends nothing. On failure, parents appended before
// the bad value stay in the output.
bool CommitGraph::parents(std::uint32_t pos, std::vector<std::uint32_t>& out) const {
    const Layer& l = layer_of(pos);
    const unsigned char* r = l.data + std::size_t(pos - l.first) * kRecord + kHash;
    std::uint32_t p1 = be32(r), p2 = be32(r + 4);
    if (p1 == kParentNone) return true;
    // Parent values are positions across all layers, so they are checked against the whole graph,
    // not this layer's count.
    if (p1 >= total_) return false;
    out.push_back(p1);
    if (p2 == kParentNone) return true;
    if (!(p2 & kExtraEdges)) {
        if (p2 >= total_) return false;
        out.push_back(p2);
        return true;
    }
    // Three or more parents: a second field of 0x80000005 starts at entry 5 of this layer's own
    // edge list, and an entry of 0x80000007 adds parent 7 and ends it. The bound check also stops
    // a list that lacks its end mark.
    for (std::size_t e = p2 & ~kExtraEdges; ; ++e) {
        if (!l.edges || e >= l.edge_count) return false;
        std::uint32_t v = be32(l.edges + e * 4);
        std::uint32_t parent = v & ~kLastEdge;
        if (parent >= total_) return false;
        out.push_back(parent);
        if (v & kLastEdge) return true;
    }
}

}  // namespace git_core::walk
