#include "git_core/refs/refs.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "git_core/stash/list.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <algorithm>

namespace git_core::refs {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::refs";

struct Classified {
    RefKind kind;
    std::size_t prefix;
};

std::optional<Classified> classify(std::string_view name) {
    if (name.starts_with("refs/heads/")) return Classified{RefKind::local_branch, 11};
    if (name.starts_with("refs/remotes/")) return Classified{RefKind::remote_branch, 13};
    if (name.starts_with("refs/tags/")) return Classified{RefKind::tag, 10};
    return std::nullopt;
}

// The current branch's full name; nothing when HEAD is detached.
Result<std::optional<std::string>> current_branch(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::optional<std::string>();
    std::string target = git_reference_symbolic_target(head.get());
    if (!is_valid_utf8(target)) return fail(EngineError::other("HEAD names a branch that is not valid UTF-8"));
    return std::optional<std::string>(std::move(target));
}

// Full branch name -> the path of the worktree whose HEAD names it.
Result<std::unordered_map<std::string, std::string>> branch_worktrees(git_repository* repo,
                                                                      const cli::ReadCancelFlag& cancel) {
    auto rows = worktrees::list_entries(repo, cancel);
    if (!rows) return fail(std::move(rows.error()));
    std::unordered_map<std::string, std::string> map;
    for (auto& w : *rows) {
        if (!w.branch || w.bare) continue;
        std::string key = w.branch->size() >= 5 && w.branch->starts_with("refs/") ? *w.branch
                                                                                  : "refs/heads/" + *w.branch;
        map.emplace(std::move(key), w.path);
    }
    return map;
}

Ref row_from(std::string full_name, const Classified& c, const RefTarget& t) {
    Ref row;
    row.name = full_name.substr(c.prefix);
    row.full_name = std::move(full_name);
    row.kind = c.kind;
    row.target = oid_text(t.target);
    row.committed_at = t.committed_at;
    row.message = t.message;
    return row;
}

}  // namespace

std::string_view ref_kind_name(RefKind kind) {
    switch (kind) {
        case RefKind::local_branch: return "local-branch";
        case RefKind::remote_branch: return "remote-branch";
        case RefKind::tag: return "tag";
        case RefKind::stash: return "stash";
        case RefKind::head: return "head";
    }
    return "head";
}

Result<std::vector<Ref>> stash_rows(git_repository* repo, const cli::ReadCancelFlag& cancel) {
    auto reflog = stash::list(repo);
    if (!reflog) return fail(std::move(reflog.error()));
    std::vector<Ref> rows;
    if (!*reflog) return rows;
    git_reflog* log = (*reflog)->get();
    std::size_t count = git_reflog_entrycount(log);
    std::size_t number = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const git_reflog_entry* entry = git_reflog_entry_byindex(log, i);
        if (!entry) break;
        const git_signature* who = git_reflog_entry_committer(entry);
        if (who && who->when.time == 0) continue;
        if (cancel.load()) return fail(Cancelled{});
        std::size_t n = number++;
        const git_oid* id = git_reflog_entry_id_new(entry);
        git2::Object obj;
        int rc = git_object_lookup(obj.out(), repo, id, GIT_OBJECT_COMMIT);
        if (rc != 0) {
            Git2Failure failure = Git2Failure::last(rc);
            if (rc == GIT_ENOTFOUND) {
                git2::Odb odb;
                if (git_repository_odb(odb.out(), repo) == 0 && !git_odb_exists(odb.get(), id)) {
                    platform::log::event(kTarget, platform::log::Level::warn,
                                         "ignoring a stash whose commit is missing", {{"object", oid_text(*id)}});
                    continue;
                }
            }
            return fail(git2::object_error(oid_text(*id), failure));
        }
        Ref row;
        row.name = "stash@{" + std::to_string(n) + "}";
        row.full_name = "refs/stash";
        row.kind = RefKind::stash;
        row.target = oid_text(*id);
        row.committed_at = static_cast<std::int64_t>(git_commit_time(reinterpret_cast<const git_commit*>(obj.get())));
        if (const char* message = git_reflog_entry_message(entry); message && is_valid_utf8(message))
            row.message = message;
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::optional<Ref>> head_row(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return fail(EngineError::other(git2::last_message()));
    auto target = ref_target(repo, head.get());
    if (!target) return fail(std::move(target.error()));
    if (!*target) return std::optional<Ref>();
    Ref row;
    row.name = "HEAD";
    row.full_name = "HEAD";
    row.kind = RefKind::head;
    row.target = oid_text((*target)->target);
    row.committed_at = (*target)->committed_at;
    row.message = (*target)->message;
    row.is_current = true;
    return std::optional<Ref>(std::move(row));
}

Result<std::vector<Ref>> list(const Repository& repository, const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "list");
    auto locked = repository.lock();
    git_repository* repo = locked.raw;
    if (cancel.load()) return fail(Cancelled{});
    auto current = current_branch(repo);
    if (!current) return fail(std::move(current.error()));
    auto worktree_of = branch_worktrees(repo, cancel);
    if (!worktree_of) return fail(std::move(worktree_of.error()));

    git2::RefIterator it;
    if (git_reference_iterator_new(it.out(), repo) != 0) return fail(EngineError::other(git2::last_message()));
    std::vector<Ref> rows;
    std::vector<TrackingJob> jobs;
    for (;;) {
        git_reference* raw = nullptr;
        int rc = git_reference_next(&raw, it.get());
        git2::Reference ref(raw);
        if (rc == GIT_ITEROVER) break;
        if (cancel.load()) return fail(Cancelled{});
        if (rc != 0) return fail(EngineError::other(git2::last_message()));
        std::string name = git_reference_name(ref.get());
        if (!is_valid_utf8(name)) {
            platform::log::event(kTarget, platform::log::Level::debug, "skipping a ref whose name is not UTF-8",
                                 {{"error", "invalid utf-8 in " + lossy_utf8(name)}});
            continue;
        }
        auto c = classify(name);
        if (!c) continue;
        if (c->kind == RefKind::remote_branch && git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC) continue;
        auto target = ref_target(repo, ref.get());
        if (!target) return fail(std::move(target.error()));
        if (!*target) continue;
        Ref row = row_from(std::move(name), *c, **target);
        if (c->kind == RefKind::local_branch) {
            row.is_current = *current && **current == row.full_name;
            if (auto w = worktree_of->find(row.full_name); w != worktree_of->end()) row.worktree = w->second;
            jobs.push_back({row.full_name, rows.size(), (*target)->target});
        }
        rows.push_back(std::move(row));
    }

    auto tracked = track_branches(repo, jobs, cancel);
    if (!tracked) return fail(std::move(tracked.error()));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Ref& row = rows[jobs[i].position];
        row.upstream = std::move((*tracked)[i].upstream);
        row.ahead = (*tracked)[i].ahead;
        row.behind = (*tracked)[i].behind;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Ref& a, const Ref& b) { return a.full_name < b.full_name; });

    auto stashes = stash_rows(repo, cancel);
    if (!stashes) return fail(std::move(stashes.error()));
    for (auto& s : *stashes) rows.push_back(std::move(s));
    auto head = head_row(repo);
    if (!head) return fail(std::move(head.error()));
    if (*head) rows.push_back(std::move(**head));
    return rows;
}

Result<std::string> merge_base(const Repository& repository, std::string_view a, std::string_view b) {
    platform::log::Span span(kTarget, "merge_base", {{"a", a}, {"b", b}});
    auto locked = repository.lock();
    auto base = resolve::merge_base(repository, locked.raw, a, b);
    if (!base) return fail(std::move(base.error()));
    return oid_text(*base);
}

}  // namespace git_core::refs
