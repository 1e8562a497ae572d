#include "git_core/diff/types.hpp"

#include "git_core/diff/pages.hpp"
#include "git_core/text.hpp"
#include "text/json_text.hpp"

#include <fmt/format.h>

#include <bit>

namespace git_core::diff {

namespace {
std::string base_text(const WorkingTreeBase& base) {
    if (std::holds_alternative<BaseHead>(base)) return "Head";
    if (std::holds_alternative<BaseIndex>(base)) return "Index";
    return fmt::format("Revision {{ rev: {} }}", quote_field(std::get<BaseRevision>(base).rev));
}
}  // namespace

std::string target_log_text(const DiffTarget& target) {
    if (const auto* c = std::get_if<CommitTarget>(&target))
        return fmt::format("Commit {{ hash: {} }}", quote_field(c->hash));
    if (const auto* c = std::get_if<CommitsTarget>(&target))
        return fmt::format("Commits {{ from: {}, to: {} }}", quote_field(c->from), quote_field(c->to));
    if (const auto* r = std::get_if<RangeTarget>(&target))
        return fmt::format("Range {{ from: {}, to: {}, three_dot: {} }}", quote_field(r->from), quote_field(r->to),
                           r->three_dot);
    if (const auto* w = std::get_if<WorkingTreeTarget>(&target))
        return fmt::format("WorkingTree {{ base: {} }}", base_text(w->base));
    return "Index";
}

bool is_working_tree(const DiffTarget& target) { return std::holds_alternative<WorkingTreeTarget>(target); }

std::string options_log_text(const DiffOptions& o) {
    return fmt::format(
        "DiffOptions {{ renames: {}, similarity: {}, context: {}, intra_line: {}, ignore_whitespace: {} }}", o.renames,
        o.similarity, o.context, o.intra_line, o.ignore_whitespace);
}

std::size_t page_json_room(const Page& page) {
    std::size_t n = 256;
    for (const auto& f : page.files) n += json_room(f);
    // A power of two: successive pages of a large diff then ask the allocator
    // for the same size and reuse its memory instead of faulting in fresh pages.
    return std::bit_ceil(n);
}

void page_json(std::string& out, const Page& page) {
    out += "{";
    text::json_text::key(out, "additions");
    text::json_text::unsigned_number(out, page.additions);
    out += ',';
    text::json_text::key(out, "deletions");
    text::json_text::unsigned_number(out, page.deletions);
    out += ',';
    text::json_text::key(out, "totalFiles");
    text::json_text::unsigned_number(out, page.total_files);
    files_json(out, page.files, false);
    out += '}';
}

std::string files_answer_json(const std::vector<FileDiff>& files, std::uint32_t additions, std::uint32_t deletions) {
    std::string out = "{";
    files_json(out, files, true);
    out += ',';
    text::json_text::key(out, "additions");
    text::json_text::unsigned_number(out, additions);
    out += ',';
    text::json_text::key(out, "deletions");
    text::json_text::unsigned_number(out, deletions);
    out += '}';
    return out;
}

}  // namespace git_core::diff
