/*
 * Tells what a merge of b into a would bring. merge_preview lets compare settle the relation and
 * starts git only for diverged sides; git's exit status then separates a clean merge from
 * conflicts, and conflict_paths cuts the conflicted paths out of its output. Errors from the
 * comparison and from the git run are passed on unchanged.
 */
#include "git_core/compare/merge_preview.hpp"

#include "git_core/compare/compare.hpp"
#include "git_core/text.hpp"
#include "platform/log.hpp"

#include <algorithm>

namespace git_core::compare {

namespace {

constexpr std::string_view kTarget = "git_core::git2_engine::compare";

bool all_digits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

// "dir~A" and "dir~A_2" become "dir"; anything else stays.
std::string without_label(std::string path, std::string_view label_a, std::string_view label_b) {
    std::size_t tilde = path.rfind('~');
    // A leading '~' belongs to the name; cutting there would leave an empty path.
    if (tilde == std::string::npos || tilde == 0) return path;
    std::string_view after = std::string_view(path).substr(tilde + 1);
    for (std::string_view label : {label_a, label_b}) {
        if (!after.starts_with(label)) continue;
        std::string_view rest = after.substr(label.size());
        // With the label "abc", "lib~abc" and "lib~abc_2" become "lib", while "lib~abcd" and
        // "lib~abc_" stay, as all_digits refuses an empty string.
        if (rest.empty() || (rest.front() == '_' && all_digits(rest.substr(1)))) {
            path.resize(tilde);
            return path;
        }
    }
    return path;
}

}  // namespace

std::string_view preview_kind_text(PreviewKind k) {
    switch (k) {
        case PreviewKind::fast_forward: return "fast-forward";
        case PreviewKind::up_to_date: return "up-to-date";
        case PreviewKind::clean: return "clean";
        case PreviewKind::conflicts: return "conflicts";
    }
    return "clean";
}

std::vector<std::string> conflict_paths(std::string_view out, std::string_view label_a, std::string_view label_b) {
    std::vector<std::string> paths;
    bool first = true;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\0', start);
        if (end == std::string_view::npos) end = out.size();
        std::string_view field = out.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;  // the merged tree's id
            continue;
        }
        if (field.empty()) continue;
        paths.push_back(without_label(lossy_utf8(field), label_a, label_b));
    }
    // Sorting has to come after the labels are off, since a path renamed for both sides gives the
    // same name twice, and std::unique drops only neighbouring repeats.
    std::stable_sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

Result<MergePreview> merge_preview(const cli::GitProgram& git, const Repository& repo, std::string_view a,
                                   std::string_view b, const cli::ReadCancelFlag& cancel) {
    platform::log::Span span(kTarget, "merge_preview", {{"a", std::string(a)}, {"b", std::string(b)}});
    auto comparison = compare(repo, a, b, cancel);
    if (!comparison) return fail(std::move(comparison.error()));
    switch (comparison->relation) {
        // Equal commits leave nothing to merge, so they share the answer of a side that already
        // holds b.
        case Relation::same:
        case Relation::up_to_date: return MergePreview{PreviewKind::up_to_date, {}};
        case Relation::fast_forward: return MergePreview{PreviewKind::fast_forward, {}};
        case Relation::diverged: break;
    }
    // Hashes rather than the given names: a branch that moves after the comparison cannot change
    // what is merged, and conflict_paths gets the same two strings as labels.
    const cli::Args args{"merge-tree", "--write-tree",     "--name-only",     "--no-messages",
                         "-z",         comparison->a.hash, comparison->b.hash};
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, repo.root(), args, cancel); });
    if (!run) return fail(std::move(run.error()));
    if (run->status && *run->status == 0) return MergePreview{PreviewKind::clean, {}};
    // Status 1 is git's answer for a merge with conflicts, not a failure; another status, or none,
    // ends in GitFailed below.
    if (run->status && *run->status == 1)
        return MergePreview{PreviewKind::conflicts, conflict_paths(run->out, comparison->a.hash, comparison->b.hash)};
    // Built here: the arguments unmasked, and git's error output alone.
    std::string command;
    for (const auto& arg : args) command += (command.empty() ? "" : " ") + arg;
    return fail(GitFailed{run->status, std::move(command), run->err});
}

}  // namespace git_core::compare
