// Rename similarity measured as git measures it: each file is cut into spans
// (a line, or 64 bytes when no line end comes first), each span hashed; two
// files share the bytes of the spans they have in common, and their score is
// the shared bytes over the larger size. libgit2 hands every deleted file to
// every added one; a whole row of the added file's scores is counted at once
// from an index of the deleted files' spans, so a pair costs a look-up.
#include "git_core/diff/internal.hpp"

#include "platform/regular_file.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace git_core::diff {

namespace {

constexpr std::uint32_t kHashBase = 107927;   // the spans' hash space
constexpr double kMaxScore = 60000.0;         // git's scale, a percent is 600 of it
constexpr std::size_t kBinaryProbe = 8000;    // a NUL in the first bytes makes a file binary
constexpr std::size_t kKeptHits = 4'000'000;  // 32 MB of rows kept

struct Signature {
    std::uint64_t id = 0;  // unique within one detection
    std::uint64_t size = 0;
    std::vector<std::uint32_t> hashes;  // ascending
    std::vector<std::uint32_t> bytes;   // per hash: bytes in its spans
    std::int64_t source = -1;           // index among the deleted files once seen as one
};

// One added file's scores that reach the threshold, by source; sources seen
// after it was counted are measured one by one.
struct Row {
    std::size_t counted = 0;
    std::vector<std::pair<std::uint32_t, int>> hits;
};

struct Detection {
    double min_score = 0;
    const cli::ReadCancelFlag* cancel = nullptr;
    std::uint64_t next_id = 1;
    std::vector<const Signature*> sources;
    // Per span hash: (source, bytes), for the sources seen so far.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> postings;
    std::vector<std::uint32_t> shared;  // scratch: per source, bytes shared with the row's file
    std::vector<int> scores;            // the current row's hits, by source
    // libgit2 goes over every pair again after a source changed hands: the
    // rows are kept by added file, up to kKeptHits hits in all; past that a
    // row is counted again when it comes round.
    std::unordered_map<std::uint64_t, Row> rows;
    std::size_t kept_hits = 0;
    Row spare;
    std::uint64_t row_of = 0;
    Row* row = nullptr;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

int stopped() {
    git_error_set_str(GIT_ERROR_NONE, "the operation was cancelled");
    return GIT_EUSER;
}

std::unique_ptr<Signature> signature_of(Detection& d, const char* buf, std::size_t len) {
    auto sig = std::make_unique<Signature>();
    sig->id = d.next_id++;
    sig->size = len;
    bool text = std::memchr(buf, 0, std::min(len, kBinaryProbe)) == nullptr;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(len / 32 + 1);
    std::uint32_t accum1 = 0, accum2 = 0, n = 0;
    auto flush = [&] {
        spans.emplace_back((accum1 + accum2 * 0x61) % kHashBase, n);
        n = accum1 = accum2 = 0;
    };
    for (std::size_t i = 0; i < len; ++i) {
        unsigned c = static_cast<unsigned char>(buf[i]);
        // A CR before an LF in text does not count.
        if (text && c == '\r' && i + 1 < len && buf[i + 1] == '\n') continue;
        std::uint32_t old1 = accum1;
        accum1 = (accum1 << 7) ^ (accum2 >> 25);
        accum2 = (accum2 << 7) ^ (old1 >> 25);
        accum1 += c;
        if (++n < 64 && c != '\n') continue;
        flush();
    }
    if (n > 0) flush();
    std::ranges::sort(spans);
    for (const auto& [hash, count] : spans) {
        if (!sig->hashes.empty() && sig->hashes.back() == hash) {
            sig->bytes.back() += count;
        } else {
            sig->hashes.push_back(hash);
            sig->bytes.push_back(count);
        }
    }
    return sig;
}

std::uint64_t shared_bytes(const Signature& a, const Signature& b) {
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

void add_source(Detection& d, Signature& source) {
    if (d.postings.empty()) d.postings.resize(kHashBase);
    source.source = static_cast<std::int64_t>(d.sources.size());
    d.sources.push_back(&source);
    auto index = static_cast<std::uint32_t>(source.source);
    for (std::size_t i = 0; i < source.hashes.size(); ++i)
        d.postings[source.hashes[i]].emplace_back(index, source.bytes[i]);
}

// git's score on its scale of 60000 becomes a percent, a score below the
// threshold 0: only pairs that can be renames take part in the matching.
int percent(const Detection& d, std::uint64_t shared, double larger) {
    int score = static_cast<int>(static_cast<double>(shared) * kMaxScore / larger);
    if (score < d.min_score) return 0;
    return static_cast<int>(score * 100 / kMaxScore);
}

double larger_size(const Signature& a, const Signature& b) { return static_cast<double>(std::max(a.size, b.size)); }

void count_row(Detection& d, const Signature& target, Row& row) {
    d.shared.assign(d.sources.size(), 0);
    for (std::size_t i = 0; i < target.hashes.size(); ++i)
        for (const auto& [source, bytes] : d.postings[target.hashes[i]])
            d.shared[source] += std::min(bytes, target.bytes[i]);
    row.counted = d.sources.size();
    row.hits.clear();
    for (std::size_t s = 0; s < row.counted; ++s)
        if (d.shared[s] > 0)
            if (int p = percent(d, d.shared[s], larger_size(*d.sources[s], target)); p > 0)
                row.hits.emplace_back(static_cast<std::uint32_t>(s), p);
}

Row& row_of(Detection& d, const Signature& target) {
    if (d.row_of == target.id) return *d.row;
    Row* row = &d.spare;
    if (auto it = d.rows.find(target.id); it != d.rows.end()) {
        row = &it->second;
    } else {
        count_row(d, target, *row);
        if (d.kept_hits + row->hits.size() <= kKeptHits) {
            d.kept_hits += row->hits.size();
            row = &(d.rows[target.id] = std::move(d.spare));
        }
    }
    Row& kept = *row;
    d.scores.assign(kept.counted, 0);
    for (const auto& [source, p] : kept.hits) d.scores[source] = p;
    d.row_of = target.id;
    d.row = &kept;
    return kept;
}

int buffer_signature(void** out, const git_diff_file*, const char* buf, std::size_t len, void* payload) {
    auto& d = *static_cast<Detection*>(payload);
    if (d.cancelled()) return stopped();
    *out = signature_of(d, buf, len).release();
    return 0;
}

int file_signature(void** out, const git_diff_file*, const char* path, void* payload) {
    auto& d = *static_cast<Detection*>(payload);
    if (d.cancelled()) return stopped();
    auto content = platform::read_regular(path);
    *out = content ? signature_of(d, content->data(), content->size()).release() : nullptr;
    return 0;
}

void free_signature(void* sig, void*) { delete static_cast<Signature*>(sig); }

// libgit2 asks deleted (a) against added (b), every deleted file for one
// added file before the next added file.
int similarity(int* score, void* a, void* b, void* payload) {
    auto& d = *static_cast<Detection*>(payload);
    if (d.cancelled()) return stopped();
    auto& source = *static_cast<Signature*>(a);
    const auto& target = *static_cast<const Signature*>(b);
    *score = 0;
    double larger = static_cast<double>(std::max(source.size, target.size));
    double apart = larger - static_cast<double>(std::min(source.size, target.size));
    // Sizes too far apart to share enough, whatever the content.
    if (larger == 0 || larger * (kMaxScore - d.min_score) < apart * kMaxScore) return 0;
    if (source.source < 0) add_source(d, source);
    Row& row = row_of(d, target);
    auto index = static_cast<std::size_t>(source.source);
    if (index >= row.counted) {
        *score = percent(d, shared_bytes(source, target), larger);
        return 0;
    }
    *score = d.scores[index];
    return 0;
}

}  // namespace

struct RenameMeasure::State {
    Detection detection;
    git_diff_similarity_metric metric{file_signature, buffer_signature, free_signature, similarity, nullptr};
};

RenameMeasure::RenameMeasure(std::uint8_t threshold, const cli::ReadCancelFlag* cancel)
    : state_(std::make_unique<State>()) {
    state_->detection.min_score = static_cast<int>(kMaxScore * std::min<int>(threshold, 100) / 100);
    state_->detection.cancel = cancel;
    state_->metric.payload = &state_->detection;
}

RenameMeasure::~RenameMeasure() = default;

git_diff_similarity_metric* RenameMeasure::metric() const { return &state_->metric; }

}  // namespace git_core::diff
