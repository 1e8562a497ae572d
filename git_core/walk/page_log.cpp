/*
 * Remembers which commits each ended page of a walk held, and makes such a page again on demand. A
 * page is filled by begin_page, then add_row for its commits, then end_page. Entries past
 * committed_ belong to a page still open and are cut away if another begins first. rows() reads
 * the commits anew and, with lanes, replays assign_lane from a copy of the table saved at the
 * page's start.
 */
#include "git_core/walk/page_log.hpp"

#include "git_core/repository/resolve.hpp"

namespace git_core::walk {

namespace {
constexpr std::size_t kCancelEvery = 64;
}

void PageLog::forget_open_page() {
    if (!open_) return;
    ids_.resize(committed_);
    if (lanes_) {
        visible_ends_.resize(committed_);
        // visible_ends_ is cut first, because its new last entry says how many parents the
        // remaining rows own.
        visible_.resize(visible_ends_.empty() ? 0 : visible_ends_.back());
        tables_.pop_back();
    }
    open_ = false;
}

void PageLog::begin_page(const LaneTable& table) {
    forget_open_page();
    if (lanes_) tables_.push_back(table);
    open_ = true;
}

void PageLog::add_row(const git_oid& id, const std::vector<std::string>& visible) {
    ids_.push_back(id);
    if (!lanes_) return;
    for (const std::string& hash : visible) {
        git_oid parent{};
        git_oid_fromstrn(&parent, hash.data(), hash.size());
        visible_.push_back(parent);
    }
    visible_ends_.push_back(static_cast<std::uint32_t>(visible_.size()));
}

void PageLog::end_page() {
    if (!open_) return;
    // committed_ still holds the count before this page, which is the index of its first row; it
    // moves on only afterwards.
    page_starts_.push_back(static_cast<std::uint32_t>(committed_));
    committed_ = ids_.size();
    open_ = false;
}

Result<std::vector<CommitRow>> PageLog::rows(std::uint32_t index, const RowReader& read,
                                             const cli::ReadCancelFlag& cancel) const {
    const std::size_t first = page_starts_.at(index);
    const std::size_t end = index + 1 < pages() ? page_starts_[index + 1] : committed_;
    std::vector<CommitRow> out;
    out.reserve(end - first);
    LaneTable table = lanes_ ? tables_[index] : LaneTable{};
    std::vector<std::string> visible;
    for (std::size_t at = first; at < end; ++at) {
        // First looked at before the 64th row, so shorter pages never load the flag.
        if ((at - first) % kCancelEvery == kCancelEvery - 1 && cancel.load()) return fail(Cancelled{});
        auto row = read(ids_[at]);
        if (!row) return std::unexpected(std::move(row.error()));
        if (lanes_) {
            visible.clear();
            // With ends 2, 2, 5, row 1 has no parents and row 2 takes entries 2 to 4.
            for (std::size_t v = at == 0 ? 0 : visible_ends_[at - 1]; v < visible_ends_[at]; ++v)
                visible.push_back(oid_text(visible_[v]));
            LanePlacement placed = assign_lane(table, row->hash, visible);
            row->lane = placed.lane;
            row->edges = std::move(placed.edges);
            row->overflow = placed.overflow;
        }
        out.push_back(std::move(*row));
    }
    return out;
}

}  // namespace git_core::walk
