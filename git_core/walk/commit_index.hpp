// Dense numbers for the commits a walk meets: commits of the commit-graph keep
// their graph position, others are numbered after them as they are met. A
// node's parents and committer time come from the graph, or from the object.
#pragma once

#include "git_core/objects/commit_graph.hpp"
#include "git_core/objects/oid_map.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "git_core/walk/types.hpp"

#include <git2/types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace git_core::walk {

using Node = std::uint32_t;
inline constexpr std::uint64_t kInfiniteLevel = std::numeric_limits<std::uint64_t>::max();

class CommitIndex {
public:
    // `graph` may be null: every commit is then read from its object, through
    // `shared` (the repository's mappings) when given.
    CommitIndex(git_repository* repo, std::unique_ptr<objects::CommitGraph> graph,
                objects::MappedFiles* shared = nullptr, objects::CommitTexts* texts = nullptr);
    ~CommitIndex();
    CommitIndex(const CommitIndex&) = delete;
    CommitIndex& operator=(const CommitIndex&) = delete;

    Node node(const git_oid& id);
    git_oid oid(Node n) const;
    std::uint32_t count() const { return graph_size_ + static_cast<std::uint32_t>(extras_.size()); }
    bool has_graph() const { return graph_ != nullptr; }

    // Reads the commit when the graph does not hold it; the error of a failed look-up.
    Result<void> load(Node n);
    // The same, keeping no text of the commit here or for later walks: for
    // the tips a walk starts from, most of which its first instalment never
    // shows (one shown is read again).
    Result<void> load_unkept(Node n);
    // About `commits` commits are to be loaded (see objects::FileView::expect).
    void expect(std::size_t commits) { objects_.expect(commits); }
    // After a successful load:
    std::int64_t time(Node n) const;
    std::uint64_t level(Node n) const;  // infinite outside the graph
    // git's generation (commit_graph.hpp), infinite outside the graph.
    std::uint64_t generation(Node n) const;
    // Whether the graph holds corrected commit dates, which git then orders
    // a merge base's walk by.
    bool has_corrected_dates() const { return graph_ && graph_->has_corrected_dates(); }
    // Keep the text of each commit read from its object, for text() (a
    // date-topo walk without a graph reads every commit before its first
    // row: this saves reading each one twice, at the cost git pays too).
    void keep_texts() { keep_texts_ = true; }
    // Keep the text of each commit read from its object until forget_text():
    // a lazy walk without a graph reads a commit when it queues it and
    // shows it soon after; this saves the second read and keeps only the
    // queued commits' texts.
    void keep_texts_until_shown() { keep_until_shown_ = true; }
    void forget_text(Node n);
    // The kept text of a loaded commit; empty when none was kept.
    std::string_view text(Node n) const;
    // Parents in parent order.
    Result<void> parents(Node n, std::vector<Node>& out);
    // Gives back the mapped pages of the graph and packs read (see objects::FileView::rest).
    void rest();

private:
    // A commit outside the graph; its parents live in `extra_parents_`.
    struct Extra {
        bool loaded = false;
        std::uint32_t parent_count = 0;
        std::uint32_t first_parent = 0;
        std::int64_t time = 0;
        std::uint64_t text_at = 0;  // in texts_
        std::uint32_t text_size = 0;
    };
    Result<void> read(Node n, bool keep);
    Result<void> load_through_libgit2(const git_oid& id, Extra& e);
    Result<void> store_parents(std::uint32_t extra, std::int64_t time);

    git_repository* repo_;
    git_odb* odb_ = nullptr;
    std::unique_ptr<objects::CommitGraph> graph_;
    std::uint32_t graph_size_ = 0;
    RawObjects objects_;
    // A million ids cost their 20 bytes and 4 to 8 more each here instead
    // of a heap node each.
    objects::OidIndex extra_ids_;
    std::vector<Extra> extras_;  // by the number of the id
    std::vector<Node> extra_parents_;
    std::vector<git_oid> parsed_;
    // Kept texts, back to back in blocks that are never moved.
    std::vector<std::unique_ptr<char[]>> texts_;
    std::size_t text_used_ = 0;
    bool keep_texts_ = false;
    bool keep_until_shown_ = false;
    std::unordered_map<Node, std::string> shown_soon_;  // keep_texts_until_shown
    void keep_text(std::uint32_t extra, std::string_view text);
    std::vector<std::uint32_t> scratch_;
};

}  // namespace git_core::walk
