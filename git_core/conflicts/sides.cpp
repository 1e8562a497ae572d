/*
 * Reads the index's unmerged entries from git's listing into a map from path to its three stages.
 * index_stages runs git and parses only output that passed the check; paths_without_stages
 * compares a list of paths with such a map.
 */
#include "git_core/conflicts/sides.hpp"

#include "git_core/cli/path_list.hpp"
#include "git_core/text.hpp"

namespace git_core::sides {

StageMap parse_stages(std::string_view listing) {
    StageMap map;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\0', start);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view record = listing.substr(start, end - start);
        start = end + 1;
        std::size_t tab = record.find('\t');
        // The first tab ends the head of mode, id and stage, so a tab within the path stays part
        // of the path.
        if (tab == std::string_view::npos) continue;
        std::string_view head = record.substr(0, tab);
        std::size_t s1 = head.find(' ');
        std::size_t s2 = s1 == std::string_view::npos ? s1 : head.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) continue;
        std::string_view mode = head.substr(0, s1), id = head.substr(s1 + 1, s2 - s1 - 1), stage = head.substr(s2 + 1);
        if (stage.size() != 1 || stage[0] < '1' || stage[0] > '3') continue;
        auto& slot = map[lossy_utf8(record.substr(tab + 1))];
        // Stage "2" lands at index 1. The records of one path fill the same array, and a stage git
        // does not list stays empty.
        slot[static_cast<std::size_t>(stage[0] - '1')] = Stage{lossy_utf8(mode), lossy_utf8(id)};
    }
    return map;
}

Result<StageMap> index_stages(const cli::GitProgram& git, const std::filesystem::path& cwd, const cli::CancelFlag& cancel) {
    cli::Args args{"ls-files", "-u", "-z"};
    auto out = cli::run_git_cancellable(git, cwd, args, cancel);
    if (!out) return fail(std::move(out.error()));
    auto checked = cli::finish_with_input(args, std::move(*out));
    if (!checked) return fail(std::move(checked.error()));
    return parse_stages(checked->out);
}

std::vector<std::string> paths_without_stages(const std::vector<std::string>& paths, const StageMap& stages) {
    std::vector<std::string> out;
    // The keys went through lossy_utf8, so a path is found only when given in that same form.
    for (const auto& p : paths)
        if (stages.find(p) == stages.end()) out.push_back(p);
    return out;
}

}  // namespace git_core::sides
