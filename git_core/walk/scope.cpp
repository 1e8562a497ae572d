/*
 * Turns a walk scope into the commits a walk starts from, along with the labels shown on rows.
 * each_tip makes one pass over the reference files and peels references to commits through a
 * cache; tip_commits collects that pass into a sorted list, while all_in_one_pass consumes it
 * directly for the scope of all references. The list and HEAD's commit then go to scope_refs,
 * which picks the tips, and to label_map. The list must stay sorted by name, since HEAD and named
 * references are found in it by binary search. revwalk_for separately collects the commits of a
 * range.
 */
#include "git_core/walk/scope.hpp"

#include "git_core/libgit2/error_kind.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/loose_reads.hpp"
#include "git_core/repository/upstreams.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "git_core/walk/raw_commits.hpp"
#include "git_core/walk/ref_files.hpp"
#include "platform/log.hpp"

#include <git2.h>

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <unordered_set>

namespace git_core::walk {

namespace {
const char* kind_of(const ScopeAll&) { return "all"; }
const char* kind_of(const ScopeLocal&) { return "local"; }
const char* kind_of(const ScopeRef&) { return "ref"; }
const char* kind_of(const ScopeRefs&) { return "refs"; }
const char* kind_of(const ScopeRange&) { return "range"; }
}  // namespace

// Overload resolution picks the word, so a new scope alternative does not compile until it has a
// kind_of of its own.
const char* scope_kind(const WalkScope& scope) {
    return std::visit([](const auto& s) { return kind_of(s); }, scope);
}

std::size_t scope_name_count(const WalkScope& scope) {
    if (auto refs = std::get_if<ScopeRefs>(&scope)) return refs->names.size();
    if (std::holds_alternative<ScopeRef>(scope)) return 1;
    if (std::holds_alternative<ScopeRange>(scope)) return 2;
    return 0;
}

const char* order_name(WalkOrder order) { return order == WalkOrder::DateTopo ? "DateTopo" : "Lazy"; }

// A request for 0 rows becomes 1, so a page can always make progress.
std::uint32_t clamp_page_size(std::uint32_t requested) { return std::clamp<std::uint32_t>(requested, 1, kMaxPageSize); }

}  // namespace git_core::walk

namespace git_core::refs {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::walk";

// Call this straight after the failing call: libgit2 keeps one last error per thread, and a later
// call may replace it.
EngineError internal_last(int rc) { return EngineError::other(Git2Failure::last(rc).message); }

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

Result<walk::OwnedRepo> reopen_locked(const Repository& handle) {
    std::string gitdir;
    std::optional<std::string> workdir;
    // Held until the function returns, so the paths are read and the second handle is opened under
    // the same lock.
    auto locked = handle.lock();
    gitdir = git_repository_path(locked.raw);
    if (const char* wd = git_repository_workdir(locked.raw)) workdir = wd;
    walk::OwnedRepo repo;
    // NO_SEARCH makes libgit2 open exactly this directory; without it, a failure here could end in
    // a repository found further up the tree.
    int rc = open_checked(repo.out(), gitdir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (rc != 0) return fail(git2::reopen_error(gitdir, Git2Failure::last(rc)));
    // Only when it differs: libgit2 1.5 leaks its path buffer when it is set to the one it has.
    const char* opened = git_repository_workdir(repo.get());
    // The last argument, 0, keeps the change in this handle: libgit2 writes no gitlink file and
    // leaves core.worktree alone.
    if (workdir && (!opened || *workdir != opened)) git_repository_set_workdir(repo.get(), workdir->c_str(), 0);
    return repo;
}

// "refs/heads/main" gives "main" and "refs/notes/commits" gives nothing. Apart from the stash's
// fixed text, the result is a view into `name` and lives no longer than it.
std::optional<std::string_view> label_of(std::string_view name) {
    if (name == "refs/stash") return "stash@{0}";
    for (std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"})
        if (starts_with(name, prefix)) return name.substr(prefix.size());
    return std::nullopt;
}

namespace {

// What peeling one reference to a commit gave: the commit, or libgit2's
// failure and whether the object is absent from the store.
struct Peeled {
    std::optional<git_oid> commit;
    std::uint32_t number = 0;  // the commit's, see each_tip
    int code = 0;
    Git2Failure failure;
    bool missing = false;
    bool unreadable = false;  // the id's object could not be read at all
};

// The failure is saved first, because opening the object store may overwrite libgit2's last error.
// `missing` is set only when the store opens and lacks the id itself; if the id exists and
// something it points to does not, it stays false and the caller treats the case as a failure.
void note_failure(git_repository* repo, const git_oid* direct, Peeled& out) {
    out.failure = Git2Failure::last(out.code);
    if (out.code == GIT_ENOTFOUND && direct) {
        git2::Odb odb;
        out.missing = git_repository_odb(odb.out(), repo) == 0 && !git_odb_exists(odb.get(), direct);
    }
}

Peeled peel_to_commit(git_repository* repo, git_reference* ref) {
    Peeled out;
    git2::Object peeled;
    // There is no direct id to check in the store here, so a failed peel of a symbolic reference
    // never counts as missing.
    out.code = git_reference_peel(peeled.out(), ref, GIT_OBJECT_COMMIT);
    if (out.code == 0) out.commit = *git_object_id(peeled.get());
    else note_failure(repo, nullptr, out);
    return out;
}

// What the pass has peeled: each direct id once, and each commit numbered
// as first met.
struct PeelCache {
    // An id's number is its index in `peeled`, so each new id inserted here must be matched by
    // exactly one entry added there.
    objects::OidIndex ids;
    std::vector<Peeled> peeled;  // by the number of the direct id
    // Numbered apart from the ids: a branch on a commit and an annotated tag of that commit are
    // two ids, say 0 and 1, but both carry commit number 0.
    objects::OidIndex commits;

    Peeled& numbered(Peeled& out) {
        if (out.commit) out.number = commits.insert(*out.commit).first;
        return out;
    }
};

// A direct reference peels as its id does (libgit2's peel of one: the
// object, then its peel), so each id is peeled once. Valid until the next call.
const Peeled& peel_id(git_repository* repo, const git_oid& id, PeelCache& cache, walk::RawObjects& raw) {
    auto [known, fresh] = cache.ids.insert(id);
    // Failures are cached too, so a bad object shared by many references is looked up once.
    if (!fresh) return cache.peeled[known];
    // Growing the vector may move the older entries, which is why a returned reference lasts only
    // until the next call.
    Peeled& out = cache.peeled.emplace_back();
    // A commit, read by the walk's own reader, peels to itself.
    if (raw.is_commit(id)) {
        out.commit = id;
        return cache.numbered(out);
    }
    git2::Object object, peeled;
    out.code = git_object_lookup(object.out(), repo, &id, GIT_OBJECT_ANY);
    // Tells a failed lookup from a failed peel of an object that was read; named_failure words the
    // two differently.
    out.unreadable = out.code != 0;
    if (out.code == 0) out.code = git_object_peel(peeled.out(), object.get(), GIT_OBJECT_COMMIT);
    if (out.code == 0) out.commit = *git_object_id(peeled.get());
    else note_failure(repo, &id, out);
    return cache.numbered(out);
}

// The failure as libgit2's peel of the reference `name` words it.
Git2Failure named_failure(const Peeled& peeled, std::string_view name) {
    // The cache is keyed by id and knows no reference name. A peel failure is passed on as it is,
    // but for an unreadable object the message is built here, since it has to quote the name of
    // the reference at hand.
    if (!peeled.unreadable) return peeled.failure;
    return {peeled.code, GIT_ERROR_INVALID,
            fmt::format("the reference '{}' cannot be peeled - Cannot retrieve reference target", name)};
}

}  // namespace

Result<void> each_tip(git_repository* repo, const cli::ReadCancelFlag& cancel, bool strict,
                      const std::function<void(std::string_view, bool, const git_oid&, std::uint32_t)>& tip,
                      const std::function<void(std::size_t)>& expect) {
    auto files = RefFiles::load(repo, cancel);
    if (!files) return fail(files.error());
    // Called once before the first tip, so the caller can reserve room. The number is an upper
    // bound: references passed over below are counted in it.
    if (expect) expect(files->size());
    PeelCache cache;
    walk::RawObjects raw(repo);
    raw.expect(files->size());
    std::size_t n = 0;
    return files->each([&](const RefFile& file) -> Result<void> {
        // The flag is read at references 0, 100, 200 and so on, so a cancelled pass stops within a
        // hundred references without paying for a check on each.
        if (n++ % 100 == 0 && cancel.load()) return fail(Cancelled{});
        if (file.name.size() < 5 || !starts_with(file.name, "refs/")) return {};
        bool symbolic = !file.symbolic.empty();
        Peeled by_name;
        if (symbolic) {
            git2::Reference ref;
            // The name is a view with no terminating null of its own, so it is copied before it
            // goes to libgit2 as a C string.
            std::string full(file.name);
            if (int rc = git_reference_lookup(ref.out(), repo, full.c_str()); rc != 0) return fail(internal_last(rc));
            by_name = peel_to_commit(repo, ref.get());
            cache.numbered(by_name);
        }
        // A symbolic reference is peeled by name, outside the id cache, as it holds no id. Its
        // commit is still numbered through the same cache, so it shares the number of direct
        // references on that commit.
        const Peeled& peeled = symbolic ? by_name : peel_id(repo, file.id, cache, raw);
        if (peeled.commit) {
            tip(file.name, symbolic, *peeled.commit, peeled.number);
            return {};
        }
        // A symbolic reference that leads nowhere is passed over in silence, such as
        // refs/remotes/origin/HEAD after the branch it names is gone.
        if (symbolic || git2::names_no_commit(peeled.code)) return {};
        std::string name = lossy_utf8(file.name);
        // Tested before `strict`, so a reference whose object is absent is logged and left out
        // even of a strict listing.
        if (peeled.missing) {
            platform::log::event(kTarget, platform::log::Level::warn, "ignoring a broken ref: its object is missing",
                                 {{"reference", name}});
            return {};
        }
        Git2Failure failure = named_failure(peeled, name);
        // A strict pass ends at the first such reference, though `tip` may already have been
        // called for earlier ones; the caller must drop what it gathered.
        if (strict) return fail(resolve::object_failure(repo, file.id, failure));
        platform::log::event(kTarget, platform::log::Level::warn, "leaving out a ref whose object cannot be read",
                             {{"reference", name}, {"error", failure.message}});
        return {};
    });
}

Result<std::vector<RefTip>> tip_commits(git_repository* repo, const cli::ReadCancelFlag& cancel, bool strict) {
    std::vector<RefTip> rows;
    auto listed = each_tip(
        repo, cancel, strict,
        [&](std::string_view raw_name, bool symbolic, const git_oid& commit, std::uint32_t) {
            std::string name = lossy_utf8(raw_name);
            std::optional<std::string> label;
            // Symbolic references stay in the list as tips but get no label. The label is copied
            // out of `name` here, before `name` is moved into the row.
            if (!symbolic)
                if (auto view = label_of(name)) label.emplace(*view);
            rows.push_back({std::move(name), std::move(label), commit});
        },
        [&](std::size_t count) { rows.reserve(count); });
    if (!listed) return fail(listed.error());
    // Names come sorted; only a name made lossy may stand out of its place.
    auto by_name = [](const RefTip& a, const RefTip& b) { return a.name < b.name; };
    // Binary searches in scope_refs and head_among rely on this order. The stable sort keeps names
    // that became equal once made lossy in the order of the pass.
    if (!std::is_sorted(rows.begin(), rows.end(), by_name)) std::stable_sort(rows.begin(), rows.end(), by_name);
    return rows;
}

Result<std::optional<git_oid>> head_commit(git_repository* repo) {
    git2::Reference head;
    int rc = git_repository_head(head.out(), repo);
    // An unborn branch, as in a new repository, is a success with no commit, so callers go on
    // without a HEAD tip.
    if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) return std::optional<git_oid>();
    if (rc != 0) return fail(internal_last(rc));
    git2::Object peeled;
    int prc = git_reference_peel(peeled.out(), head.get(), GIT_OBJECT_COMMIT);
    if (prc != 0) {
        Git2Failure f = Git2Failure::last(prc);
        std::optional<git_oid> target;
        // The id HEAD resolved to, when there is one, goes into the error so that it can name the
        // object that failed.
        if (const git_oid* t = git_reference_target(head.get())) target = *t;
        return fail(resolve::object_failure(repo, target, f));
    }
    return std::optional<git_oid>(*git_object_id(peeled.get()));
}

Result<walk::ScopeTips> scope_refs(git_repository* repo, const walk::WalkScope& scope, const std::vector<RefTip>& list,
                                   const std::optional<git_oid>& head, const cli::ReadCancelFlag& cancel) {
    walk::ScopeTips out;
    objects::OidSet seen;
    // Tips keep the order in which they are first taken. Three references on one commit give one
    // tip.
    auto take = [&](const git_oid& id) {
        if (seen.insert(id).second) out.tips.push_back(id);
    };
    if (std::holds_alternative<walk::ScopeAll>(scope)) {
        for (const RefTip& row : list) take(row.commit);
        // Taken last, so it adds a tip only when no listed reference is on HEAD's commit, as can
        // happen with a detached HEAD.
        if (head) take(*head);
    } else if (std::holds_alternative<walk::ScopeLocal>(scope)) {
        auto table = upstream_table(repo, cancel);
        if (!table) return fail(table.error());
        // Gathered over the whole list before any tip is taken, since keeping a remote-tracking
        // branch depends on whether some listed reference has it as upstream. If refs/heads/main
        // tracks refs/remotes/origin/main, that one is kept and an untracked
        // refs/remotes/origin/old is dropped. Names outside refs/remotes/, tags included, are all
        // kept.
        std::unordered_set<std::string> upstream_names;
        if (!list.empty() && !table->empty())
            for (const RefTip& row : list)
                if (auto hit = table->find(row.name); hit != table->end()) upstream_names.insert(hit->second);
        for (const RefTip& row : list) {
            bool remote = row.name.size() >= 13 && starts_with(row.name, "refs/remotes/");
            if (!remote || upstream_names.contains(row.name)) take(row.commit);
        }
        if (head) take(*head);
    } else if (const auto* single = std::get_if<walk::ScopeRef>(&scope)) {
        // With a single name, failing to resolve it fails the scope; the list of names below skips
        // what it cannot find.
        auto id = resolve::revision(repo, single->name);
        if (!id) return fail(id.error());
        take(*id);
    } else if (const auto* several = std::get_if<walk::ScopeRefs>(&scope)) {
        const auto& names = several->names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i % 100 == 0 && cancel.load()) return fail(Cancelled{});
            const std::string& name = names[i];
            if (!list.empty()) {
                auto hit = std::lower_bound(list.begin(), list.end(), name,
                                            [](const RefTip& row, const std::string& n) { return row.name < n; });
                // A name found in the list needs no further lookup; names such as "main" or an
                // abbreviated id are not full reference names and go on to be resolved.
                if (hit != list.end() && hit->name == name) {
                    take(hit->commit);
                    continue;
                }
            }
            if (name.size() > 4 && starts_with(name, "refs/")) {
                git2::Reference ref;
                // Only "not found" skips the name, so a deleted reference is not tried again as a
                // revision. Other failures go on to resolve::revision, whose error is then
                // reported.
                if (git_reference_lookup(ref.out(), repo, name.c_str()) == GIT_ENOTFOUND) continue;
            }
            auto id = resolve::revision(repo, name);
            if (!id) {
                // Names that no longer exist are dropped one by one, so the scope may end with no
                // tips at all and still succeed.
                if (id.error().is<RefNotFound>()) continue;
                return fail(id.error());
            }
            take(*id);
        }
    } else if (const auto* range = std::get_if<walk::ScopeRange>(&scope)) {
        auto include = resolve::revision(repo, range->include);
        if (!include) return fail(include.error());
        auto exclude = resolve::revision(repo, range->exclude);
        if (!exclude) return fail(exclude.error());
        take(*include);
        // The excluded commit is kept apart from the tips: it is what the walk hides, not where it
        // starts.
        out.excluded = *exclude;
    }
    return out;
}

namespace {

// The name HEAD points to, read from HEAD alone: resolving it through
// libgit2 reads and indexes all of packed-refs, which the pass over the
// references has just read.
std::optional<std::string> head_target(git_repository* repo) {
    git2::Reference head;
    if (git_reference_lookup(head.out(), repo, "HEAD") != 0) return std::nullopt;
    // A detached HEAD holds an id rather than a name, so there is nothing to look for in the list.
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC) return std::nullopt;
    // Copied, because libgit2's string belongs to the reference, which is released on return.
    return std::string(git_reference_symbolic_target(head.get()));
}

// HEAD's commit, found in the list when HEAD names a listed reference.
Result<std::optional<git_oid>> head_among(git_repository* repo, const std::vector<RefTip>& list) {
    // A detached or unborn HEAD, a HEAD on a reference that was left out, and an empty list all
    // end in head_commit, which gives libgit2's own answer or error.
    if (auto target = head_target(repo)) {
        auto hit = std::lower_bound(list.begin(), list.end(), *target,
                                    [](const RefTip& row, const std::string& n) { return row.name < n; });
        if (hit != list.end() && hit->name == *target) return std::optional<git_oid>(hit->commit);
    }
    return head_commit(repo);
}

// Scope all in one pass, each tip once and no name kept, as many references
// name few commits; with `labelled`, the labels too. Nothing when a label's
// name is not UTF-8: its lossy form may sort elsewhere, and the list sorts it.
Result<std::optional<WalkRefs>> all_in_one_pass(git_repository* repo, const cli::ReadCancelFlag& cancel,
                                                bool labelled) {
    WalkRefs out;
    std::vector<git_oid>& tips = out.tips.tips;
    std::vector<std::uint32_t> slots;  // the label map's slot of each commit, by number
    std::optional<std::string> target = head_target(repo);
    std::optional<git_oid> head;
    bool lossy = false;
    auto listed = each_tip(
        repo, cancel, true,
        [&](std::string_view name, bool symbolic, const git_oid& id, std::uint32_t number) {
            // Numbers count up from 0 as commits are first met: a new one is the next tip.
            if (number == tips.size()) {
                tips.push_back(id);
                // Grows in step with `tips`, so a commit's number indexes both. If references lead
                // to commits A, B, A, the numbers are 0, 1, 0 and the third adds its label to A's
                // slot.
                if (labelled) slots.push_back(out.labels.slot(id));
            }
            // Comes before the early return below, because HEAD must be found even when labels are
            // off or the reference gets none.
            if (target && name == *target) head = id;
            if (!labelled || symbolic || lossy) return;
            // From here on no labels are added, as the whole result is thrown away after the pass.
            // Without `labelled` this line is not reached, so a pass for tips alone never comes
            // back empty.
            if (!is_valid_utf8(name)) lossy = true;
            else if (auto label = label_of(name)) out.labels.add(slots[number], *label);
        },
        [&](std::size_t count) {
            if (labelled) out.labels.reserve(count);
        });
    if (!listed) return fail(listed.error());
    if (lossy) return std::optional<WalkRefs>();
    if (!head) {
        // Reached when HEAD is detached or names no reference the pass delivered; an unborn HEAD
        // gives no commit and adds no tip.
        auto read = head_commit(repo);
        if (!read) return fail(read.error());
        head = *read;
    }
    if (head) {
        // A linear search is enough, since it runs once per pass rather than once per reference.
        if (std::find_if(tips.begin(), tips.end(), [&](const git_oid& t) { return git_oid_equal(&t, &*head); }) ==
            tips.end())
            tips.push_back(*head);
        if (labelled) out.labels.set_head(*head);
    }
    return std::optional<WalkRefs>(std::move(out));
}

}  // namespace

Result<walk::ScopeTips> scope_tips(git_repository* repo, const walk::WalkScope& scope,
                                   const cli::ReadCancelFlag& cancel) {
    if (std::holds_alternative<walk::ScopeAll>(scope)) {
        auto once = all_in_one_pass(repo, cancel, false);
        if (!once) return fail(once.error());
        // The inner optional is empty only when labels were asked for, so with `false` above it
        // holds a value here.
        return std::move((*once)->tips);
    }
    std::vector<RefTip> list;
    bool all_or_local = std::holds_alternative<walk::ScopeAll>(scope) ||
                        std::holds_alternative<walk::ScopeLocal>(scope);
    // A single reference or a range resolves its names directly, so the listing is skipped and
    // `list` stays empty.
    if (all_or_local || std::holds_alternative<walk::ScopeRefs>(scope)) {
        // Not strict for a scope of given names: an unreadable reference nobody asked for should
        // not fail it. One that was asked for is absent from the list and is resolved by itself in
        // scope_refs, which reports its error.
        auto listed = tip_commits(repo, cancel, all_or_local);
        if (!listed) return fail(listed.error());
        list = std::move(*listed);
    }
    auto head = head_among(repo, list);
    if (!head) return fail(head.error());
    return scope_refs(repo, scope, list, *head, cancel);
}

walk::LabelMap label_map(const std::vector<RefTip>& list, const std::optional<git_oid>& head) {
    walk::LabelMap map;
    map.reserve(list.size());
    if (head) map.set_head(*head);
    // Rows without a label, such as notes and symbolic references, still count as tips elsewhere
    // but add nothing to the map.
    for (const RefTip& row : list)
        if (row.label) map.add(row.commit, *row.label);
    return map;
}

Result<WalkRefs> walk_refs(git_repository* repo, const walk::WalkScope& scope, bool strict,
                           const cli::ReadCancelFlag& cancel) {
    if (strict && std::holds_alternative<walk::ScopeAll>(scope)) {
        auto once = all_in_one_pass(repo, cancel, true);
        if (!once) return fail(once.error());
        // An empty result means a name that is not UTF-8, and the slower path below starts over
        // with a sorted list. Other scopes and non-strict calls go there directly.
        if (*once) return std::move(**once);
    }
    auto list = tip_commits(repo, cancel, strict);
    if (!list) return fail(list.error());
    auto head = head_among(repo, *list);
    if (!head) return fail(head.error());
    auto tips = scope_refs(repo, scope, *list, *head, cancel);
    if (!tips) return fail(tips.error());
    return WalkRefs{std::move(*tips), label_map(*list, *head)};
}

namespace {

// The object id quoted in parentheses in libgit2's message, when there is one.
std::optional<std::string> quoted_object_id(std::string_view message) {
    // Only the first pair of parentheses is looked at. "no match for id (" followed by 40 hex
    // digits and ")" gives the id, while "(abc)" is too short and gives nothing.
    std::size_t open = message.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t close = message.find(')', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = message.substr(open + 1, close - open - 1);
    if (inner.size() < 40) return std::nullopt;
    // The cast matters: std::isxdigit is undefined for the negative values a plain char may hold.
    for (char c : inner)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return std::string(inner);
}

EngineError revwalk_error(const git_oid& hidden, int rc) {
    Git2Failure f = Git2Failure::last(rc);
    // The walk may fail on an object other than the hidden commit, so an id quoted in the message
    // is preferred and the hidden one serves as the fallback.
    std::string id = quoted_object_id(f.message).value_or(oid_text(hidden));
    return git2::object_error(std::move(id), f);
}

}  // namespace

Result<RangeCommits> revwalk_for(git_repository* repo, const std::vector<git_oid>& tips, const git_oid& hidden,
                                 bool limited) {
    git2::Revwalk walker;
    if (int rc = git_revwalk_new(walker.out(), repo); rc != 0) return fail(internal_last(rc));
    // The commits end up in a set, so libgit2 need not spend time on sorting them.
    if (int rc = git_revwalk_sorting(walker.get(), GIT_SORT_NONE); rc != 0) return fail(internal_last(rc));
    for (const git_oid& tip : tips)
        if (int rc = git_revwalk_push(walker.get(), &tip); rc != 0) return fail(internal_last(rc));
    // Hiding a commit hides its ancestors too. All pushes and the hide must come before the first
    // step of the walk.
    if (int rc = git_revwalk_hide(walker.get(), &hidden); rc != 0) return fail(internal_last(rc));
    RangeCommits out;
    git_oid id;
    for (;;) {
        int rc = git_revwalk_next(&id, walker.get());
        if (rc == GIT_ITEROVER) return out;
        if (rc != 0) return fail(revwalk_error(hidden, rc));
        // Tested when one more commit has arrived but before it is stored. With exactly 100000
        // commits the walk ends first and `capped` stays false; a 100001st sets it, and the set
        // keeps 100000.
        if (limited && out.commits.size() > kRangeLimit - 1) {
            out.capped = true;
            return out;
        }
        out.commits.insert(id);
    }
}

}  // namespace git_core::refs
