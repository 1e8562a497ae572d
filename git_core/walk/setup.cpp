/*
 * Prepares what a commit walk needs: a map from commit to the names standing at it, and a filter
 * in compiled form. active_filter drops a filter that would restrict nothing.
 */
#include "git_core/walk/setup.hpp"

#include "git_core/text.hpp"

namespace git_core::walk {

RefsByCommit refs_by_commit(const std::optional<git_oid>& head, const std::vector<RefAtCommit>& refs) {
    RefsByCommit map;
    if (head) map[*head].push_back("HEAD");
    for (const auto& ref : refs)
        if (ref.target) map[*ref.target].push_back(ref.name);
    return map;
}

bool filter_is_active(const WalkFilter& f) {
    // Blank text or a blank author counts as absent, but a time bound of 0 still counts as set.
    return (f.text && !is_blank(*f.text)) || (f.author && !is_blank(*f.author)) || f.since || f.until ||
           !f.paths.empty();
}

std::optional<WalkFilter> active_filter(std::optional<WalkFilter> filter) {
    if (filter && filter_is_active(*filter)) return filter;
    return std::nullopt;
}

CompiledFilter compile_filter(const WalkFilter& f) {
    CompiledFilter c;
    c.since = f.since;
    c.until = f.until;
    if (f.text) c.text = to_lower_unicode(*f.text);
    if (f.author) {
        std::string_view trimmed = trim(*f.author);
        // Tested after trimming: "Ann <ann@" gives true, "Ann" false.
        c.author_has_address = trimmed.find_first_of("<>") != std::string_view::npos;
        c.author = to_lower_unicode(trimmed);
    }
    return c;
}

}  // namespace git_core::walk
