/*
 * Gives each commit met on a walk a small number and fetches its parents and time by that number.
 * Numbers below graph_size_ are commit-graph positions and are answered by the graph; the rest
 * index extras_ once graph_size_ is subtracted. For those, load must succeed before time or
 * parents is asked: it parses the raw object and keeps the parent ids in extra_parents_. Asking
 * for parents then numbers those ids, which can add commits that are not loaded yet. Numbers stay
 * valid as the tables grow, but references into extras_ do not.
 */
#include "git_core/engine/commit_index.hpp"

#include "git_core/engine/resolve.hpp"

#include <git2.h>

namespace git_core::walk {

namespace {

// "tree ..", "parent <hex>"*, "author ..", "committer <sig> <time> <tz>".
bool parse_commit_header(const char* data, std::size_t size, std::vector<git_oid>& parents, std::int64_t& time) {
    // Parents are appended as they are read, so on failure some may already be in the list and the
    // caller has to cut it back. Success needs a committer line with a time.
    std::string_view text(data, size);
    std::size_t pos = 0;
    bool committer = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) break;  // end of the headers
        if (line.starts_with("parent ")) {
            git_oid id;
            // The length is checked first because the id is read from a raw pointer that knows
            // nothing of the line's end.
            if (line.size() < 7 + GIT_OID_HEXSZ || git_oid_fromstrn(&id, line.data() + 7, GIT_OID_HEXSZ) != 0) return false;
            parents.push_back(id);
        } else if (line.starts_with("committer ")) {
            // The last '>' is taken because the name before the address could hold one too. From
            // "> 1700000000 +0100" only the seconds are used.
            std::size_t close = line.rfind('>');
            if (close == std::string_view::npos) return false;
            std::string_view rest = line.substr(close + 1);
            while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            std::int64_t t = 0;
            bool negative = !rest.empty() && rest.front() == '-';
            if (negative) rest.remove_prefix(1);
            std::size_t digits = 0;
            while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
                t = t * 10 + (rest[digits] - '0');
                ++digits;
            }
            if (digits == 0) return false;
            time = negative ? -t : t;
            committer = true;
            break;  // parents come before the committer
        }
    }
    return committer;
}

}  // namespace

CommitIndex::CommitIndex(git_repository* repo, std::unique_ptr<CommitGraph> graph)
    : repo_(repo), graph_(std::move(graph)), graph_size_(graph_ ? graph_->size() : 0) {}

CommitIndex::~CommitIndex() {
    if (odb_) git_odb_free(odb_);
}

Node CommitIndex::node(const git_oid& id) {
    if (graph_)
        if (auto pos = graph_->find(id)) return *pos;
    // The next number is worked out before the insert and equals the place the new entry takes in
    // extras_, so map and vector must grow together. With 1000 graph commits and 2 extras, a new
    // id gets 1002.
    auto [it, inserted] = extra_ids_.try_emplace(id, count());
    if (inserted) extras_.push_back(Extra{.id = id});
    return it->second;
}

git_oid CommitIndex::oid(Node n) const { return n < graph_size_ ? graph_->oid(n) : extras_[n - graph_size_].id; }

// Loading again costs nothing once it has succeeded; after a failure the commit stays unloaded and
// the next call reads it again.
Result<void> CommitIndex::load(Node n) {
    if (n < graph_size_) return {};
    Extra& e = extras_[n - graph_size_];
    if (e.loaded) return {};
    // Only the parent lines and the committer time are read: the raw object is
    // parsed here instead of building a whole libgit2 commit for each one.
    if (!odb_) {
        if (int rc = git_repository_odb(&odb_, repo_); rc != 0) return fail(EngineError::from_object(oid_text(e.id), rc));
    }
    git_odb_object* raw = nullptr;
    int rc = git_odb_read(&raw, odb_, &e.id);
    if (rc != 0) return fail(EngineError::from_object(oid_text(e.id), rc));
    // Remembers where this commit's parents begin, both to cut them off after a failed parse and
    // to record their range after a good one.
    const std::size_t first = extra_parents_.size();
    std::int64_t time = 0;
    bool parsed = git_odb_object_type(raw) == GIT_OBJECT_COMMIT &&
                  parse_commit_header(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw),
                                      extra_parents_, time);
    git_odb_object_free(raw);
    if (!parsed) {
        extra_parents_.resize(first);
        // Let libgit2 say what is wrong with it.
        git_commit* commit = nullptr;
        rc = git_commit_lookup(&commit, repo_, &e.id);
        if (rc != 0) return fail(EngineError::from_object(oid_text(e.id), rc));
        git_commit_free(commit);
        // Reached when libgit2 accepts a commit that the parser above refused; it is still an
        // error, since no time or parents were stored.
        return fail(CorruptObject{oid_text(e.id), "the commit cannot be parsed"});
    }
    e.time = time;
    e.first_parent = first;
    e.parent_count = static_cast<std::uint32_t>(extra_parents_.size() - first);
    e.loaded = true;
    return {};
}

std::int64_t CommitIndex::time(Node n) const {
    return n < graph_size_ ? graph_->commit_time(n) : extras_[n - graph_size_].time;
}

// Graph commits have a finite level, so one outside the graph compares above them all.
std::uint64_t CommitIndex::level(Node n) const { return n < graph_size_ ? graph_->level(n) : kInfiniteLevel; }

Result<void> CommitIndex::parents(Node n, std::vector<Node>& out) {
    out.clear();
    if (n < graph_size_) {
        scratch_.clear();
        // The graph appends to its output and may stop halfway, so it fills a scratch list, and
        // the caller's list stays empty on failure.
        if (!graph_->parents(n, scratch_))
            return fail(CorruptObject{oid_text(graph_->oid(n)), "the commit-graph file is damaged"});
        out.assign(scratch_.begin(), scratch_.end());
        return {};
    }
    // node() may grow extras_: read the range first.
    const Extra& e = extras_[n - graph_size_];
    const std::size_t first = e.first_parent, count = e.parent_count;
    for (std::size_t i = 0; i < count; ++i) out.push_back(node(extra_parents_[first + i]));
    return {};
}

}  // namespace git_core::walk
