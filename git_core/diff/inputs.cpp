// The trees a diff target names and the working-tree diff through the index.
#include "git_core/diff/internal.hpp"
#include "git_core/libgit2/read_again.hpp"

#include "platform/log.hpp"

namespace git_core::diff {

namespace {

// Before each file libgit2 compares: a set flag ends the diff (GIT_EUSER).
int stop_when_cancelled(const git_diff*, const char*, const char*, void* payload) {
    // Relaxed order is enough, since only the flag's own value is read here; 0 lets the diff go
    // on.
    if (!static_cast<const cli::ReadCancelFlag*>(payload)->load(std::memory_order_relaxed)) return 0;
    // working_tree_diff builds its error from git2::last_message(), so the callback leaves a text
    // there for it to report.
    git_error_set_str(GIT_ERROR_NONE, "the operation was cancelled");
    return GIT_EUSER;
}

}  // namespace

git_diff_options base_options(std::uint32_t context, bool ignore_whitespace, const cli::ReadCancelFlag* cancel) {
    git_diff_options o;
    git_diff_options_init(&o, GIT_DIFF_OPTIONS_VERSION);
    if (cancel) {
        o.progress_cb = stop_when_cancelled;
        // The options keep the bare pointer, so the flag must outlive each diff run with them. The
        // cast only fits libgit2's void* payload; the callback reads the flag as const.
        o.payload = const_cast<cli::ReadCancelFlag*>(cancel);
    }
    o.context_lines = std::min(context, kMaxContext);
    // With this flag a file that became a link is one type-change delta, not a deletion plus an
    // addition.
    o.flags |= GIT_DIFF_INCLUDE_TYPECHANGE;
    if (ignore_whitespace) o.flags |= GIT_DIFF_IGNORE_WHITESPACE;
    else o.flags &= ~static_cast<std::uint32_t>(GIT_DIFF_IGNORE_WHITESPACE);
    return o;
}

Result<git2::Commit> commit_of(git_repository* repo, std::string_view revision) {
    auto id = resolve::revision(repo, revision);
    if (!id) return fail(std::move(id.error()));
    git2::Commit c;
    if (int rc = git_commit_lookup(c.out(), repo, &*id); rc != 0) return fail(git2::object_error(oid_text(*id), rc));
    return c;
}

Result<Tree> commit_tree(const git_commit* commit) {
    Tree t;
    // The commit records its tree's id, so the error can name the tree even when that object
    // cannot be loaded.
    if (int rc = git_commit_tree(t.out(), commit); rc != 0)
        return fail(git2::object_error(oid_text(*git_commit_tree_id(commit)), rc));
    return t;
}

Result<std::optional<Tree>> head_tree(git_repository* repo) {
    git2::Reference head;
    int rc = git_repository_head(head.out(), repo);
    // A HEAD without a commit yet is a normal state: the result is a success holding no tree,
    // which callers must tell apart from an error.
    if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) return std::optional<Tree>{};
    if (rc != 0) return fail(EngineError::other(git2::last_message()));
    if (git_reference_type(head.get()) == GIT_REFERENCE_DIRECT) {
        const git_oid* id = git_reference_target(head.get());
        git2::Commit c;
        // Loading the commit by its id, rather than peeling the reference, lets a failure name the
        // object; the peel below can only say HEAD.
        if (int r = git_commit_lookup(c.out(), repo, id); r != 0) return fail(git2::object_error(oid_text(*id), r));
        auto t = commit_tree(c.get());
        if (!t) return fail(std::move(t.error()));
        return std::optional(std::move(*t));
    }
    git2::Object peeled;
    if (int r = git_reference_peel(peeled.out(), head.get(), GIT_OBJECT_TREE); r != 0)
        return fail(git2::object_error("HEAD", r));
    // The exchange empties `peeled` as the Tree takes the pointer, so the object has one owner and
    // is freed once.
    return std::optional(Tree(reinterpret_cast<git_tree*>(std::exchange(peeled.p, nullptr))));
}

Result<WorkingTreeDiff> working_tree_diff(git_repository* repo, const git_tree* base, std::uint32_t context,
                                          bool ignore_whitespace, const std::optional<std::vector<std::string>>& staged,
                                          const std::optional<std::vector<std::string>>& unstaged,
                                          const cli::ReadCancelFlag* cancel) {
    Index index;
    // Both halves of the diff use this one loaded index, so they meet at the same staged state.
    if (git2::read_index_again_while_changing(repo, index.out()) != 0)
        return fail(EngineError::other(git2::last_message()));

    Pathspec staged_holder, unstaged_holder;
    git_diff_options staged_options = base_options(context, ignore_whitespace, cancel);
    if (staged) set_literal_pathspec(staged_options, staged_holder, *staged);
    git_diff_options unstaged_options = base_options(context, ignore_whitespace, cancel);
    if (unstaged) set_literal_pathspec(unstaged_options, unstaged_holder, *unstaged);

    WorkingTreeDiff out;
    auto* tree = const_cast<git_tree*>(base);
    // libgit2 reads a null tree as an empty one, so without a base each index entry in the
    // pathspec counts as added.
    if (git_diff_tree_to_index(out.staged.out(), repo, tree, index.get(), &staged_options) != 0)
        return fail(EngineError::other(git2::last_message()));
    if (git2::read_again_while_changing(
            [&] { return git_diff_index_to_workdir(out.unstaged.out(), repo, index.get(), &unstaged_options); }) != 0)
        return fail(EngineError::other(git2::last_message()));
    // With no unstaged change the staged diff already is the whole answer, and `combined` stays
    // empty.
    if (git_diff_num_deltas(out.unstaged.get()) == 0) {
        out.unstaged.reset();
        return out;
    }
    // git_diff_merge changes its first argument, so when something is staged the tree-to-index
    // diff is made a second time and `staged` stays unmerged.
    if (git_diff_num_deltas(out.staged.get()) == 0) {
        // Nothing staged: the staged diff itself takes the work tree's, and
        // no staged delta can stand for a combined one.
        out.combined = std::move(out.staged);
    } else if (git_diff_tree_to_index(out.combined.out(), repo, tree, index.get(), &staged_options) != 0) {
        return fail(EngineError::other(git2::last_message()));
    }
    // With a.txt staged and b.txt changed only in the work tree, `combined` goes from one delta to
    // two; a file changed on both sides keeps a single delta.
    if (git_diff_merge(out.combined.get(), out.unstaged.get()) != 0)
        return fail(EngineError::other(git2::last_message()));
    return out;
}

}  // namespace git_core::diff
