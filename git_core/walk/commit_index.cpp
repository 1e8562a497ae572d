/*
 * Numbers commits densely and supplies the parents, committer time and, when asked, the text of
 * each. A number below graph_size_ is a position in the commit-graph and is answered from there; a
 * higher one, less graph_size_, indexes both extra_ids_ and extras_. node() hands out the number,
 * and a load must follow before time() or parents() mean anything for a commit outside the graph.
 * A load parses the raw object, and goes through libgit2 when that gives nothing usable.
 */
#include "git_core/walk/commit_index.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/repository/resolve.hpp"

#include <git2.h>

#include <algorithm>
#include <cstring>

namespace git_core::walk {

namespace {

// "tree ..", "parent <hex>"*, "author ..", "committer <sig> <time> <tz>".
bool parse_commit_header(const char* data, std::size_t size, std::vector<git_oid>& parents, std::int64_t& time) {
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
            // The length is checked first: git_oid_fromstrn is told to read 40 digits whatever is
            // left of the line.
            if (line.size() < 7 + GIT_OID_HEXSZ || git_oid_fromstrn(&id, line.data() + 7, GIT_OID_HEXSZ) != 0)
                return false;
            parents.push_back(id);
        } else if (line.starts_with("committer ")) {
            // The last '>' ends the signature even if the name holds one too. "committer A <a>
            // 1700 +0100" gives 1700; the zone is not read.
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
    // False also when the headers end without a committer. Parents may have been added by then, so
    // callers clear the vector before another try.
    return committer;
}

}  // namespace

CommitIndex::CommitIndex(git_repository* repo, std::unique_ptr<objects::CommitGraph> graph,
                         objects::MappedFiles* shared, objects::CommitTexts* texts)
    : repo_(repo), graph_(std::move(graph)), graph_size_(graph_ ? graph_->size() : 0), objects_(repo, shared, texts) {}

CommitIndex::~CommitIndex() {
    if (odb_) git_odb_free(odb_);
}

// The graph is asked first, so a commit it holds never gets a second number. With 1000 commits in
// the graph, the first id outside it becomes 1000 and the next new one 1001. extras_ grows with
// extra_ids_, one entry per fresh id.
Node CommitIndex::node(const git_oid& id) {
    if (graph_)
        if (auto pos = graph_->find(id)) return *pos;
    auto [extra, fresh] = extra_ids_.insert(id);
    if (fresh) extras_.emplace_back();
    return graph_size_ + extra;
}

git_oid CommitIndex::oid(Node n) const { return n < graph_size_ ? graph_->oid(n) : extra_ids_.id(n - graph_size_); }

// The parents in `parsed_` become nodes; node() may grow extras_, so the
// entry is found again afterwards.
Result<void> CommitIndex::store_parents(std::uint32_t extra, std::int64_t time) {
    // The parents of one commit lie side by side: with 5 nodes stored already, a merge of two gets
    // first_parent 5 and parent_count 2.
    const std::size_t first = extra_parents_.size();
    for (const git_oid& p : parsed_) {
        Node pn = node(p);
        extra_parents_.push_back(pn);
    }
    Extra& e = extras_[extra];
    e.time = time;
    e.first_parent = static_cast<std::uint32_t>(first);
    e.parent_count = static_cast<std::uint32_t>(extra_parents_.size() - first);
    // From here on read() returns early for this commit, so its parents are not appended twice.
    e.loaded = true;
    return {};
}

Result<void> CommitIndex::load(Node n) { return read(n, true); }

Result<void> CommitIndex::load_unkept(Node n) { return read(n, false); }

Result<void> CommitIndex::read(Node n, bool keep) {
    if (n < graph_size_) return {};
    const std::uint32_t extra = n - graph_size_;
    // A load() after load_unkept() ends here too, so the commit's text stays unkept and text() is
    // empty for it.
    if (extras_[extra].loaded) return {};
    // Only the parent lines and the committer time are read: the raw object is
    // parsed here instead of building a whole libgit2 commit for each one.
    parsed_.clear();
    std::int64_t time = 0;
    const git_oid id = extra_ids_.id(extra);
    if (auto raw = keep ? objects_.commit(id) : objects_.commit_unkept(id))
        if (parse_commit_header(raw->data(), raw->size(), parsed_, time)) {
            if (keep && keep_texts_) keep_text(extra, *raw);
            if (keep && keep_until_shown_) shown_soon_.insert_or_assign(n, std::string(*raw));
            return store_parents(extra, time);
        }
    // A parse that failed halfway may have left parents behind. The reference to the entry passed
    // below stays good because load_through_libgit2 makes no nodes; store_parents does so
    // afterwards. No text is kept on this path.
    parsed_.clear();
    if (auto ok = load_through_libgit2(extra_ids_.id(extra), extras_[extra]); !ok) return ok;
    return store_parents(extra, extras_[extra].time);
}

// The object read the way libgit2 reads it, for its error when it has one.
Result<void> CommitIndex::load_through_libgit2(const git_oid& id, Extra& e) {
    // Opened at the first object that needs it, then held until the destructor frees it.
    if (!odb_) {
        if (int rc = git_repository_odb(&odb_, repo_); rc != 0) return fail(git2::object_error(oid_text(id), rc));
    }
    git_odb_object* raw = nullptr;
    int rc = git_odb_read(&raw, odb_, &id);
    if (rc != 0) return fail(git2::object_error(oid_text(id), rc));
    std::int64_t time = 0;
    bool parsed = git_odb_object_type(raw) == GIT_OBJECT_COMMIT &&
                  parse_commit_header(static_cast<const char*>(git_odb_object_data(raw)), git_odb_object_size(raw),
                                      parsed_, time);
    git_odb_object_free(raw);
    if (!parsed) {
        parsed_.clear();
        // Let libgit2 say what is wrong with it.
        git_commit* commit = nullptr;
        // The look-up is made for its error. If libgit2 accepts the commit after all, the load
        // still fails, with the error below.
        rc = git_commit_lookup(&commit, repo_, &id);
        if (rc != 0) return fail(git2::object_error(oid_text(id), rc));
        git_commit_free(commit);
        return fail(CorruptObject{oid_text(id), "the commit cannot be parsed"});
    }
    e.time = time;
    return {};
}

namespace {
constexpr std::size_t kTextBlock = std::size_t(1) << 22;
}

void CommitIndex::keep_text(std::uint32_t extra, std::string_view text) {
    // With blocks of 4 MiB, a text above 1 MiB is left out, so starting a new block wastes less
    // than a quarter of the old one. text_size stays 0, which text() reports as empty.
    if (text.empty() || text.size() > kTextBlock / 4) return;  // a rare big one is read again
    // A text never spans two blocks, since text() returns it as one view.
    if (texts_.empty() || text_used_ + text.size() > kTextBlock) {
        texts_.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
        text_used_ = 0;
    }
    std::memcpy(texts_.back().get() + text_used_, text.data(), text.size());
    Extra& e = extras_[extra];
    // Block number and offset in one value: 100 bytes into the third block is 2 * 4194304 + 100 =
    // 8388708, which text() splits again by division and remainder.
    e.text_at = (texts_.size() - 1) * kTextBlock + text_used_;
    e.text_size = static_cast<std::uint32_t>(text.size());
    text_used_ += text.size();
}

// Ends any view text() gave from shown_soon_ for this node, so the row must be built before the
// call. Texts in the blocks are not touched.
void CommitIndex::forget_text(Node n) {
    if (keep_until_shown_) shown_soon_.erase(n);
}

std::string_view CommitIndex::text(Node n) const {
    if (n < graph_size_) return {};
    if (keep_until_shown_)
        if (auto it = shown_soon_.find(n); it != shown_soon_.end()) return it->second;
    const Extra& e = extras_[n - graph_size_];
    if (e.text_size == 0) return {};
    return {texts_[e.text_at / kTextBlock].get() + e.text_at % kTextBlock, e.text_size};
}

std::int64_t CommitIndex::time(Node n) const {
    return n < graph_size_ ? graph_->commit_time(n) : extras_[n - graph_size_].time;
}

// Infinite is at or above any depth, so a date-topo walk explores a queued commit outside the
// graph whatever depth it asks for.
std::uint64_t CommitIndex::level(Node n) const { return n < graph_size_ ? graph_->level(n) : kInfiniteLevel; }

std::uint64_t CommitIndex::generation(Node n) const { return n < graph_size_ ? graph_->generation(n) : kInfiniteLevel; }

void CommitIndex::rest() {
    if (graph_) graph_->rest();
    objects_.rest();
}

Result<void> CommitIndex::parents(Node n, std::vector<Node>& out) {
    out.clear();
    if (n < graph_size_) {
        scratch_.clear();
        if (!graph_->parents(n, scratch_))
            return fail(CorruptObject{oid_text(graph_->oid(n)), "the commit-graph file is damaged"});
        // Graph positions are node numbers already, so they need no look-up.
        out.assign(scratch_.begin(), scratch_.end());
        return {};
    }
    // A commit not loaded yet gives an empty list here, just as a root commit does, and no error.
    const Extra& e = extras_[n - graph_size_];
    out.assign(extra_parents_.begin() + e.first_parent, extra_parents_.begin() + e.first_parent + e.parent_count);
    return {};
}

}  // namespace git_core::walk
