// Rename detection as git does it, in three passes over the deleted (source)
// and added (target) files, each in path order:
//  1. equal contents, by id: each target takes the first unused source of
//     its id, one with the same file name before the others;
//  2. a file name that only one source and one target have: the pair is
//     taken when its score reaches halfway from the threshold to 100%;
//  3. every remaining target against every remaining source: the best four
//     sources of each target are kept, all of them sorted by score (then a
//     same file name first), and taken best first, each file once.
// Scores are git's: the bytes of shared spans over the larger size, on a
// scale of 60000, none for sizes too far apart for the threshold.
#include "git_core/diff/internal.hpp"

#include <algorithm>
#include <cstring>

namespace git_core::diff {

const git_diff_delta* Deltas::at(std::size_t i) const {
    if (std::size_t n = diff_size(); i >= n) return i - n < untracked_.size() ? &untracked_[i - n] : nullptr;
    if (taken_.contains(i)) return nullptr;
    if (auto it = joined_.find(i); it != joined_.end()) return &it->second;
    return git_diff_get_delta(diff_.get(), i);
}

// As libgit2 has an untracked file before reading it: no id yet, its mode
// one of a regular file's (a file that is none goes back to libgit2).
void Deltas::add_untracked(std::vector<std::string> paths) {
    untracked_paths_ = std::move(paths);
    untracked_.resize(untracked_paths_.size());
    for (std::size_t i = 0; i < untracked_paths_.size(); ++i) {
        git_diff_delta& d = untracked_[i];
        d = git_diff_delta{};
        d.status = GIT_DELTA_UNTRACKED;
        d.nfiles = 1;
        d.old_file.path = d.new_file.path = untracked_paths_[i].c_str();
        d.old_file.flags = GIT_DIFF_FLAG_VALID_ID;
        d.new_file.flags = GIT_DIFF_FLAG_EXISTS;
        d.new_file.mode = GIT_FILEMODE_BLOB;
        d.old_file.id_abbrev = d.new_file.id_abbrev = GIT_OID_HEXSZ;
    }
}

void Deltas::join(const std::vector<Pair>& pairs) {
    joined_.reserve(joined_.size() + pairs.size());
    taken_.reserve(taken_.size() + pairs.size());
    for (const auto& p : pairs) {
        git_diff_delta d = *git_diff_get_delta(diff_.get(), p.target);
        d.old_file = git_diff_get_delta(diff_.get(), p.source)->old_file;
        d.status = GIT_DELTA_RENAMED;
        d.similarity = p.percent;
        d.flags = 0;  // binary or not is the patch's to learn
        d.nfiles = 2;
        if (p.new_id) {
            d.new_file.id = *p.new_id;
            d.new_file.flags |= GIT_DIFF_FLAG_VALID_ID;
        }
        joined_[p.target] = d;
        taken_.insert(p.source);
    }
}

namespace {

constexpr std::uint64_t kMaxScore = 60000;  // git's scale: a percent is 600 of it
constexpr std::uint8_t kDefaultThreshold = 50;
constexpr std::size_t kCandidates = 4;  // the best sources kept per target
constexpr int kIdenticalTries = 100;    // equal sources weighed per target at most

struct File {
    std::size_t delta = 0;
    const git_diff_file* side = nullptr;
    std::string_view name_text;  // the file name, after the last '/'
    std::uint32_t name = 0;      // numbered, once equal contents are paired
    bool regular = false;
    std::optional<git_oid> id;
    bool id_computed = false;  // hashed here from the work file
    std::optional<Spans> spans;
    bool done = false;  // a source used, a target paired
};

struct OidHash {
    std::size_t operator()(const git_oid& id) const {
        std::size_t h;
        std::memcpy(&h, id.id, sizeof h);
        return h;
    }
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

struct Detection {
    git_repository* repo = nullptr;
    const cli::ReadCancelFlag* cancel = nullptr;
    bool work_tree = false;
    std::uint64_t min_score = 0;
    std::vector<File> sources, targets;
    std::vector<Deltas::Pair> pairs;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

bool regular(std::uint32_t mode) {
    ModeType t = mode_type(mode);
    return t == ModeType::blob || t == ModeType::executable;
}

std::string_view file_name(const char* path) {
    std::string_view p(path ? path : "");
    auto slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::optional<git_oid> known_id(const git_diff_file& f) {
    if (!(f.flags & GIT_DIFF_FLAG_VALID_ID) || git_oid_is_zero(&f.id)) return std::nullopt;
    return f.id;
}

// The deleted and added files, each side in path order.
void gather(Detection& d, const Deltas& deltas) {
    auto add = [&](std::vector<File>& to, std::size_t i, const git_diff_file& side) {
        File& f = to.emplace_back();
        f.delta = i;
        f.side = &side;
        f.name_text = file_name(side.path);
        f.regular = regular(side.mode);
        f.id = known_id(side);
    };
    std::size_t n = deltas.size();
    for (std::size_t i = 0; i < n; ++i) {
        const git_diff_delta* delta = deltas.at(i);
        if (delta->status == GIT_DELTA_DELETED) add(d.sources, i, delta->old_file);
        if (delta->status == GIT_DELTA_ADDED) add(d.targets, i, delta->new_file);
    }
    auto by_path = [](const File& a, const File& b) { return std::strcmp(a.side->path, b.side->path) < 0; };
    std::ranges::stable_sort(d.sources, by_path);
    std::ranges::stable_sort(d.targets, by_path);
}

// A target's content from its work file: its spans, and its id when the
// diff did not have one. An unreadable file shares nothing.
void read_work_file(Detection& d, File& f) {
    auto text = work_tree_text(d.repo, f.side->path);
    if (!text) {
        f.spans = Spans{};
        return;
    }
    if (!f.id) {
        git_oid id;
        if (git_odb_hash(&id, text->data(), text->size(), GIT_OBJECT_BLOB) == 0) {
            f.id = id;
            f.id_computed = true;
        }
    }
    f.spans = f.regular ? file_spans(*text) : Spans{text->size(), {}, {}};
}

Result<void> load(Detection& d, File& f) {
    if (f.spans) return {};
    if (d.cancelled()) return fail(Cancelled{});
    if (f.id) {
        git2::Blob blob;
        int rc = git_blob_lookup(blob.out(), d.repo, &*f.id);
        if (rc == 0) {
            f.spans = file_spans({static_cast<const char*>(git_blob_rawcontent(blob.get())),
                                  static_cast<std::size_t>(git_blob_rawsize(blob.get()))});
            return {};
        }
        // A work file's id that the store does not hold.
        if (!(rc == GIT_ENOTFOUND && d.work_tree)) return fail(git2::blob_error(oid_text(*f.id), rc));
        git_error_clear();
    }
    if (!d.work_tree) {
        f.spans = Spans{};
        return {};
    }
    read_work_file(d, f);
    return {};
}

void take(Detection& d, File& source, File& target, std::uint64_t score) {
    source.done = target.done = true;
    std::optional<git_oid> new_id;
    if (target.id_computed) new_id = target.id;
    d.pairs.push_back({source.delta, target.delta, static_cast<std::uint16_t>(score * 100 / kMaxScore), new_id});
}

void pair_equal_contents(Detection& d) {
    std::unordered_map<git_oid, std::vector<std::size_t>, OidHash, OidEqual> by_id;
    for (std::size_t i = 0; i < d.sources.size(); ++i)
        if (d.sources[i].id) by_id[*d.sources[i].id].push_back(i);
    for (File& target : d.targets) {
        if (!target.id) continue;
        auto it = by_id.find(*target.id);
        if (it == by_id.end()) continue;
        File* best = nullptr;
        int best_score = -1, tries = kIdenticalTries;
        for (std::size_t i : it->second) {
            File& source = d.sources[i];
            // Anything but two regular files must keep its mode.
            if ((!source.regular || !target.regular) && source.side->mode != target.side->mode) continue;
            if (source.done) continue;
            int score = 1 + (source.name_text == target.name_text ? 1 : 0);
            if (score > best_score) {
                best = &source;
                best_score = score;
                if (score == 2) break;
            }
            if (--tries == 0) break;
        }
        if (best) take(d, *best, target, kMaxScore);
    }
}

// git's estimate of how much of the target came from the source, with both loaded.
std::uint64_t score_of(const File& source, const File& target, std::uint64_t shared, std::uint64_t min_score) {
    if (!source.regular || !target.regular) return 0;
    std::uint64_t a = source.spans->size, b = target.spans->size;
    std::uint64_t larger = std::max(a, b), apart = larger - std::min(a, b);
    if (larger * (kMaxScore - min_score) < apart * kMaxScore) return 0;
    if (b == 0) return 0;
    return shared * kMaxScore / larger;
}

// The file names of the files left, numbered for the passes after equal contents.
void number_names(Detection& d) {
    std::unordered_map<std::string_view, std::uint32_t> names;
    for (auto* side : {&d.sources, &d.targets})
        for (File& f : *side)
            if (!f.done)
                f.name = names.try_emplace(f.name_text, static_cast<std::uint32_t>(names.size())).first->second;
}

Result<void> pair_unique_names(Detection& d) {
    std::uint64_t min_score = d.min_score + (kMaxScore - d.min_score) / 2;
    constexpr std::size_t kMany = SIZE_MAX;
    std::unordered_map<std::uint32_t, std::size_t> sources, targets;  // name -> the one file, or kMany
    auto note = [](auto& map, std::uint32_t name, std::size_t i) {
        auto [it, fresh] = map.try_emplace(name, i);
        if (!fresh) it->second = kMany;
    };
    for (std::size_t i = 0; i < d.sources.size(); ++i)
        if (!d.sources[i].done) note(sources, d.sources[i].name, i);
    for (std::size_t i = 0; i < d.targets.size(); ++i)
        if (!d.targets[i].done) note(targets, d.targets[i].name, i);
    for (std::size_t i = 0; i < d.sources.size(); ++i) {
        File& source = d.sources[i];
        if (source.done || sources.at(source.name) == kMany) continue;
        auto t = targets.find(source.name);
        if (t == targets.end() || t->second == kMany) continue;
        File& target = d.targets[t->second];
        if (target.done || !source.regular || !target.regular) continue;
        if (auto r = load(d, source); !r) return r;
        if (auto r = load(d, target); !r) return r;
        std::uint64_t score = score_of(source, target, shared_bytes(*source.spans, *target.spans), min_score);
        if (score >= min_score) take(d, source, target, score);
    }
    return {};
}

struct Candidate {
    std::uint64_t score = 0;
    int same_name = 0;
    std::int64_t target = -1;  // -1: an empty place
    std::size_t source = 0;
};

// git's order of candidates: empty places last, then higher scores, then a
// same file name; positive when `a` comes after `b`.
int after(const Candidate& a, const Candidate& b) {
    if (a.target < 0) return b.target >= 0 ? 1 : 0;
    if (b.target < 0) return -1;
    if (a.score == b.score) return b.same_name - a.same_name;
    return a.score < b.score ? 1 : -1;
}

// The candidate replaces the worst of the kept ones when it is better.
void keep_if_better(Candidate* kept, const Candidate& c) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < kCandidates; ++i)
        if (after(kept[i], kept[worst]) > 0) worst = i;
    if (after(kept[worst], c) > 0) kept[worst] = c;
}

Result<void> pair_best_scores(Detection& d) {
    std::vector<std::size_t> sources, targets;
    for (std::size_t i = 0; i < d.sources.size(); ++i)
        if (!d.sources[i].done) sources.push_back(i);
    for (std::size_t i = 0; i < d.targets.size(); ++i)
        if (!d.targets[i].done) targets.push_back(i);
    if (sources.empty() || targets.empty()) return {};
    // Per span hash: (source, bytes) of the regular sources.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> postings(kSpanHashes);
    for (std::size_t k = 0; k < sources.size(); ++k) {
        File& source = d.sources[sources[k]];
        if (!source.regular) continue;
        if (auto r = load(d, source); !r) return r;
        for (std::size_t h = 0; h < source.spans->hashes.size(); ++h)
            postings[source.spans->hashes[h]].emplace_back(static_cast<std::uint32_t>(k), source.spans->bytes[h]);
    }
    std::vector<Candidate> kept(targets.size() * kCandidates);
    std::vector<std::uint64_t> shared(sources.size(), 0);
    for (std::size_t t = 0; t < targets.size(); ++t) {
        File& target = d.targets[targets[t]];
        if (target.regular) {
            if (auto r = load(d, target); !r) return r;
            const Spans& spans = *target.spans;
            for (std::size_t h = 0; h < spans.hashes.size(); ++h)
                for (const auto& [k, bytes] : postings[spans.hashes[h]]) shared[k] += std::min(bytes, spans.bytes[h]);
        }
        Candidate* row = &kept[t * kCandidates];
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const File& source = d.sources[sources[k]];
            int same_name = source.name == target.name ? 1 : 0;
            // Past the first few, only a score or a same name can displace a kept one.
            if (k >= kCandidates && shared[k] == 0 && !same_name) continue;
            std::uint64_t score = shared[k] ? score_of(source, target, shared[k], d.min_score) : 0;
            keep_if_better(row, {score, same_name, static_cast<std::int64_t>(t), k});
            shared[k] = 0;
        }
    }
    std::ranges::stable_sort(kept, [](const Candidate& a, const Candidate& b) { return after(a, b) < 0; });
    for (const Candidate& c : kept) {
        if (c.target < 0 || c.score < d.min_score) break;
        File& target = d.targets[targets[static_cast<std::size_t>(c.target)]];
        File& source = d.sources[sources[c.source]];
        if (target.done || source.done) continue;
        take(d, source, target, c.score);
    }
    return {};
}

}  // namespace

Result<void> find_renames(git_repository* repo, Deltas& deltas, std::uint8_t threshold,
                          const cli::ReadCancelFlag* cancel, bool work_tree) {
    Detection d;
    d.repo = repo;
    d.cancel = cancel;
    d.work_tree = work_tree;
    std::uint64_t percent = threshold == 0 ? kDefaultThreshold : std::min<std::uint8_t>(threshold, 100);
    d.min_score = percent * kMaxScore / 100;
    gather(d, deltas);
    if (d.sources.empty() || d.targets.empty()) return {};
    // A work file the diff has no id for is hashed to be matched by id.
    if (work_tree)
        for (File& target : d.targets)
            if (!target.id) {
                if (d.cancelled()) return fail(Cancelled{});
                read_work_file(d, target);
            }
    pair_equal_contents(d);
    if (d.min_score < kMaxScore) {
        number_names(d);
        if (auto r = pair_unique_names(d); !r) return r;
        if (auto r = pair_best_scores(d); !r) return r;
    }
    deltas.join(d.pairs);
    return {};
}

}  // namespace git_core::diff
