// Shared by the walk tests: the small history whose orders are worked out by
// hand, and helpers that run an engine to its end.
#pragma once

#include "git_core/walk/filter.hpp"
#include "git_core/repository/repository.hpp"
#include "git_core/walk/scope.hpp"
#include "git_core/walk/engine.hpp"
#include "git_core/objects/commit_texts.hpp"
#include "tests/fixtures/history.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace walk_test {

namespace gw = git_core::walk;
// Commit times are written as offsets from this fixed base, so the orders worked out by hand do
// not depend on the clock.
inline constexpr std::int64_t T = 1700000000;

// r - a - c - m - d - {o1,o2,o3} - oct, with b forking from r into m; d is
// older than its parent m; o1..o3 share one time; main carries a stash, the
// tag v1 (annotated, on c), side (b) and origin/main (m).
struct SmallHistory {
    // Owned here, so the repository lives as long as the fixture and its hashes.
    fixtures::TestRepo repo;
    std::map<std::string, std::string> id;
    std::map<std::string, std::string> name_of;  // id -> name

    SmallHistory() {
        fixtures::History h;
        h.commits = {
            {.name = "r", .time = T},
            {.name = "a", .parents = {"r"}, .time = T + 10},
            {.name = "b", .parents = {"r"}, .time = T + 20},
            {.name = "c", .parents = {"a"}, .time = T + 30},
            {.name = "m", .parents = {"c", "b"}, .time = T + 40},
            {.name = "d", .parents = {"m"}, .time = T + 35},
            {.name = "o1", .parents = {"d"}, .time = T + 50},
            {.name = "o2", .parents = {"d"}, .time = T + 50},
            {.name = "o3", .parents = {"d"}, .time = T + 50},
            {.name = "oct", .parents = {"o1", "o2", "o3"}, .time = T + 60},
        };
        h.refs = {{"refs/heads/main", "oct"}, {"refs/heads/side", "b"}, {"refs/remotes/origin/main", "m"}};
        id = fixtures::import_history(repo, h);
        // Brings the index and working tree to main, so that the write to log/oct below is the
        // only change there is to stash.
        repo.git({"reset", "-q", "--hard", "main"});
        repo.git({"tag", "-a", "-m", "v1", "v1", id["c"]});
        // The path has to be one that git tracks: a plain stash leaves untracked files alone, and
        // refs/stash would then not exist.
        repo.write("log/oct", "changed");
        repo.git({"stash", "-q"});
        id["S"] = repo.rev("refs/stash");
        // The second parent of a stash commit is the commit that records the index, so a walk that
        // starts at the stash can meet this one as well.
        id["I"] = repo.rev("refs/stash^2");
        // Filled last, when the stash and index commits have their names too.
        for (const auto& [n, h2] : id) name_of[h2] = n;
    }

    std::vector<std::string> names(const std::vector<std::string>& hashes) const {
        std::vector<std::string> out;
        // A hash without a name is passed through as it is, so an unexpected commit shows up in a
        // failed comparison instead of throwing from `at`.
        for (const auto& h2 : hashes) out.push_back(name_of.count(h2) ? name_of.at(h2) : h2);
        return out;
    }
};

// What a whole walk gave: the rows of all pages in order, the size of each page, and the error if
// one came. The rows read before an error are kept.
struct Walked {
    std::vector<gw::CommitRow> rows;
    std::vector<std::size_t> page_sizes;
    std::optional<git_core::EngineError> error;
    std::vector<std::string> hashes() const {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.hash);
        return out;
    }
};

inline Walked drain(gw::WalkEngine& engine) {
    Walked w;
    git_core::cli::ReadCancelFlag cancel{false};
    // The bound turns an engine that never reports its end into a test failure instead of a hang.
    for (int guard = 0; guard < 1000000; ++guard) {
        auto page = engine.next_page(cancel);
        if (!page) {
            w.error = page.error();
            return w;
        }
        w.page_sizes.push_back(page->commits.size());
        for (auto& r : page->commits) w.rows.push_back(std::move(r));
        if (page->done) {
            // One more call after the last page records how the engine answers when asked past its
            // end; an error from it lands in `error` beside the complete rows.
            auto after = engine.next_page(cancel);
            if (!after) w.error = after.error();
            return w;
        }
    }
    ADD_FAILURE() << "the walk did not end";
    return w;
}

// An engine over `root` with or without git's commit-graph file.
inline std::unique_ptr<gw::WalkEngine> engine_for(const std::filesystem::path& root, const gw::WalkScope& scope,
                                                  gw::WalkOrder order, std::uint32_t page_size, bool use_graph,
                                                  std::optional<git_core::filter::WalkFilter> filter = std::nullopt,
                                                  std::shared_ptr<git_core::objects::CommitTexts> texts = nullptr) {
    auto handle = git_core::open_repository(root);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return an engine.
    EXPECT_TRUE(handle.has_value());
    auto repo = git_core::refs::reopen_locked(**handle);
    EXPECT_TRUE(repo.has_value());
    git_core::cli::ReadCancelFlag cancel{false};
    auto refs = git_core::refs::walk_refs(repo->get(), scope, scope.index() <= 1, cancel);
    EXPECT_TRUE(refs.has_value()) << (refs ? "" : refs.error().message());
    std::optional<git_core::filter::CommitFilter> compiled;
    // A filter without any condition, such as blank text, is not compiled, so the engine gets none
    // and walks as if unfiltered.
    if (filter && git_core::filter::is_active(*filter)) compiled = git_core::filter::compile(*filter);
    // The repository is moved into the engine only now, after walk_refs has read through it. If
    // the references could not be read, the engine gets empty tips and labels and the failure is
    // already recorded above.
    return gw::make_engine(std::move(*repo), order, page_size, compiled, refs ? std::move(refs->tips) : gw::ScopeTips{},
                           refs ? std::move(refs->labels) : gw::LabelMap{}, use_graph, nullptr, std::move(texts));
}

inline Walked walk_through(const std::filesystem::path& root, const gw::WalkScope& scope, gw::WalkOrder order,
                           std::uint32_t page_size = 500, bool use_graph = true,
                           std::optional<git_core::filter::WalkFilter> filter = std::nullopt) {
    auto engine = engine_for(root, scope, order, page_size, use_graph, std::move(filter));
    return drain(*engine);
}

// No commit before any of its children (children among the rows).
inline void expect_children_first(const std::vector<gw::CommitRow>& rows) {
    // All positions are noted first, so a parent that wrongly came earlier is found as well. A
    // parent that is not among the rows, filtered out for instance, is skipped. In SmallHistory, d
    // (T + 35) must come before its parent m (T + 40), which an order by time alone would reverse.
    std::map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < rows.size(); ++i) pos[rows[i].hash] = i;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& p : rows[i].parents)
            if (pos.count(p)) {
                EXPECT_LT(i, pos[p]) << rows[i].hash << " comes after its parent " << p;
            }
}

// Takes its argument by value and sorts that copy, for comparing walks where only the set of
// commits matters.
inline std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace walk_test
