/*
 * Lists the references once, picks main, and sorts the other local branches into merged ones and
 * ones whose upstream is gone. git's listings supply the records and the merged set; libgit2,
 * under the repository's lock, supplies trees, the current branch, missing upstreams and merge
 * drivers; reflogs tell merged from no-commits. Branches with a gone upstream stay undecided until
 * merge_check has seen their tips, so reasons are filled in last. Locals, main and the verdicts
 * point into the records vector, which must not change once they are made.
 */
#include "git_core/cleanup/candidates.hpp"

#include "git_core/cleanup/kept_out.hpp"
#include "git_core/cleanup/names.hpp"
#include "git_core/cli/path_list.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"
#include "git_core/worktrees/worktrees.hpp"
#include "platform/log.hpp"
#include "text/lines.hpp"
#include "platform/regular_file.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace git_core::cleanup {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "git_core::git2_engine::cleanup";
constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";
constexpr std::string_view kOriginHead = "refs/remotes/origin/HEAD";
constexpr std::string_view kOriginPrefix = "refs/remotes/origin/";

// from_chars takes no plus sign, so one is dropped first. The whole text must then be a number
// that fits: "+12" gives 12, while "", "12x" and an overflow give 0.
std::int64_t signed_or_zero(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// A symbolic reference under refs/heads/ is left out: it only names another branch and has no tip
// of its own.
bool is_local_branch(const RefRecord& r) {
    return r.symref.empty() && r.refname.size() >= kHeads.size() && r.refname.starts_with(kHeads);
}
// Only for records that passed is_local_branch; a shorter refname would make substr throw.
std::string short_name(const RefRecord& r) { return r.refname.substr(kHeads.size()); }

Result<std::string> listing(const cli::GitProgram& git, const fs::path& root, const cli::Args& args,
                            const cli::ReadCancelFlag& cancel) {
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, root, args, cancel); });
    if (!run) return fail(std::move(run.error()));
    auto checked = cli::finish_with_input(args, std::move(*run));
    if (!checked) return fail(std::move(checked.error()));
    return lossy_utf8(checked->out);
}

// Takes the local branch that origin/HEAD names, else "main", else "master", else null. With
// origin/HEAD at refs/remotes/origin/dev the first choice is a local "dev"; if there is none, the
// fixed names are tried. The answer points into records.
const RefRecord* choose_main(const std::vector<RefRecord>& records, const std::vector<const RefRecord*>& locals) {
    auto local_named = [&](std::string_view name) -> const RefRecord* {
        for (const RefRecord* r : locals)
            if (std::string_view(r->refname).substr(kHeads.size()) == name) return r;
        return nullptr;
    };
    for (const auto& r : records) {
        if (r.refname != kOriginHead) continue;
        // 20 is the length of "refs/remotes/origin/"; what follows it is the branch's name,
        // slashes included.
        if (r.symref.size() >= 20 && r.symref.starts_with(kOriginPrefix))
            if (const RefRecord* m = local_named(std::string_view(r.symref).substr(kOriginPrefix.size()))) return m;
        break;
    }
    if (const RefRecord* m = local_named("main")) return m;
    return local_named("master");
}

Result<std::string> tree_of(git_repository* repo, const std::string& tip) {
    git_oid id;
    git2::Commit commit;
    // git_oid_fromstrn also accepts a shortened id and fills the rest with zeros, so the length
    // test is what insists on a full one.
    if (git_oid_fromstrn(&id, tip.data(), tip.size()) != 0 || tip.size() != GIT_OID_HEXSZ ||
        git_commit_lookup(commit.out(), repo, &id) != 0)
        return fail(EngineError::other(git2::last_message()));
    return oid_text(*git_commit_tree_id(commit.get()));
}

std::vector<std::string> driver_keys(git_repository* repo) {
    std::vector<std::string> keys;
    git2::Config config;
    if (git_repository_config_snapshot(config.out(), repo) != 0) return keys;
    git2::ConfigIterator it;
    // The pattern wants a name between the dots: merge.ours.driver matches, merge.tool does not.
    if (git_config_iterator_glob_new(it.out(), config.get(), "^merge\\..+\\.driver$") != 0) return keys;
    git_config_entry* entry = nullptr;
    // Entries belong to the iterator, so each name is copied before the next step.
    while (git_config_next(&entry, it.get()) == 0)
        if (entry->name) keys.emplace_back(entry->name);
    return keys;
}

// "no-commits" when the reflog shows the branch never moved from where it was
// made and it sits on a base, tracks nothing or tracks a base; else "merged".
Reason reflog_verdict(const RefRecord& branch, const fs::path& common_dir, const std::vector<CleanupBase>& bases,
                      const std::vector<std::string>& base_refs) {
    bool on_base = std::ranges::any_of(bases, [&](const CleanupBase& b) { return b.tip == branch.objectname; });
    // A reflog grows with the branch's life: read once, its lines looked at in place.
    std::string text = platform::read_regular(common_dir / "logs" / "refs" / "heads" / short_name(branch)).value_or("");
    // With no readable reflog only the tip can decide: exactly on a base means no-commits,
    // anywhere else merged.
    if (text.empty() || !is_valid_utf8(text)) return on_base ? Reason::no_commits : Reason::merged;
    bool moved = false;
    text::for_each_line(text, [&](std::string_view line) {
        // A reflog line starts "OLD NEW ", so the id up to the second space is where the branch
        // went in that step.
        std::size_t first = line.find(' ');
        std::string_view rest = first == std::string_view::npos ? std::string_view() : line.substr(first + 1);
        // Each NEW must equal today's tip. A branch made at A and never moved has the one line
        // "0... A" and passes; after a commit B the tip is B, and the first line's A already shows
        // a move. A line without a space counts as a move too.
        moved = first == std::string_view::npos || rest.substr(0, rest.find(' ')) != branch.objectname;
        // False stops the walk, so moved keeps the value of the line that settled it.
        return !moved;
    });
    if (moved) return Reason::merged;
    // main may have gone on since the branch was made, so an unmoved branch need not sit on a base
    // tip. It still counts as no-commits if it tracks nothing or a base; one that tracks some
    // other branch came with that branch's commits and is called merged.
    bool tracks_base = branch.upstream.empty() || std::ranges::find(base_refs, branch.upstream) != base_refs.end();
    return on_base || tracks_base ? Reason::no_commits : Reason::merged;
}

struct Verdict {
    // Points into the records vector of cleanup_candidates, which has to outlive the verdict.
    const RefRecord* branch;
    std::optional<Reason> decided;  // none: waits for the trial merge
};

// The tips waiting for the trial merge, newest commit first and by id within one date, each once.
// Branches with tips A (date 200), B (100) and A (200) give A, B.
std::vector<std::string> sorted_tips(const std::vector<Verdict>& verdicts) {
    std::vector<std::pair<std::int64_t, std::string>> gone;
    for (const auto& v : verdicts)
        if (!v.decided) gone.emplace_back(v.branch->committerdate, v.branch->objectname);
    std::stable_sort(gone.begin(), gone.end(), [](const auto& x, const auto& y) {
        if (x.first != y.first) return x.first > y.first;
        return x.second < y.second;
    });
    std::vector<std::string> tips;
    // The same commit has the same date, so equal tips are neighbours after the sort and a look at
    // the last one is enough.
    for (auto& [date, tip] : gone)
        if (tips.empty() || tips.back() != tip) tips.push_back(std::move(tip));
    return tips;
}

// The first work tree, other than the main one, that has the branch checked out. Prunable rows are
// passed over.
std::optional<std::string> worktree_of(bool ignore_case, const std::string& name,
                                       const std::vector<worktrees::Worktree>& rows) {
    for (const auto& row : rows)
        if (!row.is_main && !row.prunable && row.branch && same_branch_name(ignore_case, *row.branch, name))
            return row.path;
    return std::nullopt;
}

}  // namespace

std::string_view reason_text(Reason r) {
    switch (r) {
        case Reason::merged: return "merged";
        case Reason::no_commits: return "no-commits";
        case Reason::gone_applied: return "gone-applied";
        case Reason::gone: return "gone";
        case Reason::gone_unchecked: return "gone-unchecked";
    }
    return "merged";
}

std::vector<RefRecord> ref_records(std::string_view text) {
    std::vector<RefRecord> records;
    for (std::string_view line : text::split_lines(text)) {
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        // Cuts at NUL and keeps empty fields, since a field is known only by its position: a
        // branch without an upstream still has its symref at index 4. The field after the last NUL
        // ends the loop.
        for (;;) {
            std::size_t end = line.find('\0', start);
            fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        // The first five fields are required. The date may be missing and then stays 0, which puts
        // the tip last among ordinary dates in sorted_tips.
        if (fields.size() < 5) continue;
        RefRecord r{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                    std::string(fields[3]), std::string(fields[4]), 0};
        if (fields.size() > 5) r.committerdate = signed_or_zero(fields[5]);
        records.push_back(std::move(r));
    }
    return records;
}

Result<CleanupCandidates> cleanup_candidates(const cli::GitProgram& git, const Repository& repo,
                                             const cli::ReadCancelFlag& cancel, std::chrono::nanoseconds budget) {
    platform::log::Span span(kTarget, "cleanup_candidates");
    const fs::path root = repo.root();
    const fs::path common_dir = repo.common_dir();

    auto rows = worktrees::list(repo, cancel);
    if (!rows) return fail(std::move(rows.error()));

    // The order of the fields is the order ref_records reads them in; change both together. %00
    // has git write the NUL, which an argument cannot hold itself.
    auto listed = listing(git, root,
                          {"for-each-ref",
                           "--format=%(refname)%00%(objectname)%00%(upstream)%00%(upstream:remotename)%00%(symref)%00%("
                           "committerdate:unix)",
                           "refs/heads/", "refs/remotes/"},
                          cancel);
    if (!listed) return fail(std::move(listed.error()));
    const std::vector<RefRecord> records = ref_records(*listed);
    std::vector<const RefRecord*> locals;
    for (const auto& r : records)
        if (is_local_branch(r)) locals.push_back(&r);

    const RefRecord* main = choose_main(records, locals);
    // Without main there is nothing to compare with, so the answer is empty, not an error.
    if (!main) return CleanupCandidates{};
    const std::string main_name = short_name(*main);

    std::optional<std::string> main_upstream_tip;
    // main's upstream serves as a second base, so a branch merged on the remote but not yet pulled
    // into main is found too. The tip stays unset when main tracks a local branch or its upstream
    // is not in the listing.
    if (main->upstream.starts_with(kRemotes))
        for (const auto& r : records)
            if (r.refname == main->upstream) {
                main_upstream_tip = r.objectname;
                break;
            }
    // Bases by name, for reflog_verdict's question of what a branch tracks; the bases vector below
    // holds them by commit.
    std::vector<std::string> base_refs{std::string(kHeads) + main_name};
    if (main->upstream.starts_with(kRemotes)) base_refs.push_back(main->upstream);

    std::unordered_set<std::string> all_names;
    for (const auto& r : records) all_names.insert(r.refname);
    std::vector<std::string> gone_candidates;
    // Only a first guess: the listing covers refs/heads/ and refs/remotes/, and an upstream may
    // live elsewhere. The lookup under the lock settles it.
    for (const RefRecord* r : locals)
        if (!r->upstream.empty() && !all_names.contains(r->upstream)) gone_candidates.push_back(r->upstream);

    const bool fold = ignore_case(git, root);

    std::optional<std::string> current;
    std::vector<CleanupBase> bases;
    std::unordered_set<std::string> gone;
    std::vector<std::string> drivers;
    {
        // The block limits the lock to the libgit2 reads; it is released before git runs again and
        // before the trial merge.
        auto locked = repo.lock();
        current = current_branch(locked.raw);
        auto tree = tree_of(locked.raw, main->objectname);
        if (!tree) return fail(std::move(tree.error()));
        bases.push_back({main->objectname, std::move(*tree)});
        // When main is level with its upstream, one base is enough.
        if (main_upstream_tip && *main_upstream_tip != main->objectname) {
            auto upstream_tree = tree_of(locked.raw, *main_upstream_tip);
            if (!upstream_tree) return fail(std::move(upstream_tree.error()));
            bases.push_back({*main_upstream_tip, std::move(*upstream_tree)});
        }
        for (const auto& name : gone_candidates) {
            git2::Reference ref;
            // Only a definite "not found" makes an upstream gone. After another error the branch
            // is not treated as gone.
            if (git_reference_lookup(ref.out(), locked.raw, name.c_str()) == GIT_ENOTFOUND) gone.insert(name);
        }
        drivers = driver_keys(locked.raw);
    }

    const NameSet kept_out = kept_out_set(fold, main_name, current, *rows, common_dir);

    cli::Args merged_args{"for-each-ref", "--format=%(refname)"};
    // With several --merged options git lists a branch that is reachable from at least one of the
    // commits.
    for (const auto& b : bases) merged_args.push_back("--merged=" + b.tip);
    merged_args.push_back("refs/heads/");
    auto merged_listing = listing(git, root, merged_args, cancel);
    if (!merged_listing) return fail(std::move(merged_listing.error()));
    std::unordered_set<std::string> merged;
    for (std::string_view line : text::split_lines(*merged_listing))
        if (line.size() >= kHeads.size() && line.starts_with(kHeads))
            merged.insert(std::string(line.substr(kHeads.size())));

    std::vector<Verdict> verdicts;
    for (const RefRecord* r : locals) {
        // Asked per branch, because each merged one costs a reflog read.
        if (cancel.load()) return fail(Cancelled{});
        const std::string name = short_name(*r);
        // Has to come before the merged test: main is reachable from itself and would otherwise be
        // offered. Names are compared as keys, so the same fold must go into the set and the
        // lookup.
        if (kept_out.contains(name_key(fold, name))) continue;
        // Merged wins over gone, so a merged branch whose upstream was removed needs no trial
        // merge. An empty upstream was never put in gone.
        if (merged.contains(name)) verdicts.push_back({r, reflog_verdict(*r, common_dir, bases, base_refs)});
        else if (gone.contains(r->upstream)) verdicts.push_back({r, std::nullopt});
    }

    MergeCheckInput check{root, common_dir, bases, std::move(drivers), sorted_tips(verdicts), repo.thread_keeper()};
    auto answer = merge_check(git, check, cancel, budget);
    if (!answer) return fail(std::move(answer.error()));

    CleanupCandidates result;
    result.main = main_name;
    for (const auto& v : verdicts) {
        CleanupCandidate c;
        c.name = short_name(*v.branch);
        // merge_check's answers are looked up by tip, so branches on the same commit share one.
        c.tip = v.branch->objectname;
        // applied is asked before answered, as plain gone is meant for tips that were answered but
        // not applied. A tip in neither set, for instance when the budget ran out, becomes
        // gone_unchecked.
        if (v.decided) c.reason = *v.decided;
        else if (answer->applied.contains(c.tip)) c.reason = Reason::gone_applied;
        else if (answer->answered.contains(c.tip)) c.reason = Reason::gone;
        else c.reason = Reason::gone_unchecked;
        // "." is git's name for the repository itself, used when a branch tracks a local one;
        // there is no remote to report then.
        if (!v.branch->remotename.empty() && v.branch->remotename != ".") c.remote = v.branch->remotename;
        c.worktree = worktree_of(fold, c.name, *rows);
        result.candidates.push_back(std::move(c));
    }
    std::stable_sort(result.candidates.begin(), result.candidates.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    return result;
}

}  // namespace git_core::cleanup
