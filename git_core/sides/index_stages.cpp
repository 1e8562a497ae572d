/*
 * Reads the index through git ls-files and answers questions about it. The two stage queries
 * differ only in their arguments and share list_stages, which parses the output into a StageMap;
 * index_paths uses the same runner but collects bare paths. place_taken works on such a path set
 * without running git.
 */
#include "git_core/sides/index_stages.hpp"

#include "git_core/cli/path_list.hpp"

#include <algorithm>

namespace git_core::sides {

namespace {

// Calls `each` with every NUL-terminated record of git's -z output.
template <class Each>
void for_each_record(std::string_view output, Each each) {
    // Two NULs in a row give an empty record, which both callers drop, and a last record without
    // its NUL is still passed on.
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        each(output.substr(start, end - start));
        start = end + 1;
    }
}

void read_record(std::string_view record, StageMap& out) {
    // Only the first tab separates, so a path may contain tabs itself. In "100644 abc
    // 2\tdir/a.txt" the tab is at 12 and the spaces at 6 and 10, giving mode "100644", id "abc"
    // and stage "2", stored in slot 1.
    std::size_t tab = record.find('\t');
    if (tab == std::string_view::npos || tab + 1 == record.size()) return;
    std::string_view head = record.substr(0, tab);
    std::size_t first = head.find(' ');
    std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second == std::string_view::npos) return;
    std::string_view stage = head.substr(second + 1);
    // This also guards the array index below: '1' to '3' become 0 to 2, while stage 0, a merged
    // entry, has no slot.
    if (stage.size() != 1 || stage[0] < '1' || stage[0] > '3') return;
    // Keyed by git's own bytes: a lossy copy of a name that is not UTF-8 would
    // match a request for another file and send git after that one.
    auto& slot = out[std::string(record.substr(tab + 1))].slots[static_cast<std::size_t>(stage[0] - '1')];
    slot = StageEntry{std::string(head.substr(0, first)), std::string(head.substr(first + 1, second - first - 1))};
}

// Returns the raw output, since the callers parse different formats. Errors from the run and from
// finish_with_input are passed on unchanged.
Result<std::string> list(const cli::GitProgram& git, const std::filesystem::path& root, const cli::Args& args,
                         const cli::ReadCancelFlag& cancel) {
    auto run = cli::read_run([&] { return cli::run_git_cancellable(git, root, args, cancel); });
    if (!run) return fail(std::move(run.error()));
    auto checked = cli::finish_with_input(args, std::move(*run));
    if (!checked) return fail(std::move(checked.error()));
    return std::move(checked->out);
}

Result<StageMap> list_stages(const cli::GitProgram& git, const std::filesystem::path& root, const cli::Args& args,
                             const cli::ReadCancelFlag& cancel) {
    auto out = list(git, root, args, cancel);
    if (!out) return fail(std::move(out.error()));
    return parse_stage_records(*out);
}

}  // namespace

bool Stages::has_submodule() const {
    return std::ranges::any_of(slots, [](const auto& slot) { return slot && slot->mode == "160000"; });
}

StageMap parse_stage_records(std::string_view output) {
    StageMap out;
    for_each_record(output, [&](std::string_view record) { read_record(record, out); });
    return out;
}

Result<StageMap> index_stages(const cli::GitProgram& git, const std::filesystem::path& root,
                              const cli::ReadCancelFlag& cancel) {
    return list_stages(git, root, {"ls-files", "-u", "-z"}, cancel);
}

Result<StageMap> resolve_undo_stages(const cli::GitProgram& git, const std::filesystem::path& root,
                                     const cli::ReadCancelFlag& cancel) {
    return list_stages(git, root, {"ls-files", "--resolve-undo", "-z"}, cancel);
}

Result<std::set<std::string>> index_paths(const cli::GitProgram& git, const std::filesystem::path& root,
                                          const cli::ReadCancelFlag& cancel) {
    auto out = list(git, root, {"ls-files", "-z"}, cancel);
    if (!out) return fail(std::move(out.error()));
    // ls-files names an unmerged path once per stage; the set keeps one.
    std::set<std::string> paths;
    for_each_record(*out, [&](std::string_view path) {
        if (!path.empty()) paths.emplace(path);
    });
    return paths;
}

bool place_taken(const std::set<std::string>& paths, const std::string& path) {
    // The slash keeps "a/bc" from counting as inside "a/b". Entries sharing a prefix are adjacent
    // in the sorted set, so the first one not below "a/b/" settles it.
    const std::string folder = path + '/';
    if (auto inside = paths.lower_bound(folder); inside != paths.end() && inside->starts_with(folder)) return true;
    // Tests each parent folder: for "a/b/c" these are "a" and "a/b". An entry equal to the path
    // itself does not count.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (paths.contains(path.substr(0, slash))) return true;
    return false;
}

}  // namespace git_core::sides
