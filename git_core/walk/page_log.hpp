// The instalments a walk has made, kept small enough for a whole history, so that
// any of them can be made again as it was first sent: each row's commit and,
// with lanes, the parents its lane lines led to, and the lane table at the
// start of each instalment. The page reads rows far from its view again through
// it instead of holding them.
#pragma once

#include "git_core/errors.hpp"
#include "git_core/walk/lanes.hpp"
#include "git_core/walk/types.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace git_core::walk {

// A commit's row without lanes (hash, parents, signatures, message, refs).
using RowReader = std::function<Result<CommitRow>(const git_oid& id)>;

class PageLog {
public:
    // `lanes`: the walk lays out lanes, so their inputs are kept too.
    explicit PageLog(bool lanes) : lanes_(lanes) {}

    // An instalment begins with the lane table as it stands; one begun and never
    // ended (its walk failed) is forgotten when the next one begins.
    void begin_page(const LaneTable& table);
    // The next row of the instalment begun; `visible`: the parents handed to assign_lane.
    void add_row(const git_oid& id, const std::vector<std::string>& visible);
    void end_page();

    std::uint32_t pages() const { return static_cast<std::uint32_t>(page_starts_.size()); }
    // The rows of instalment `index` (< pages()), read again and laid out again.
    Result<std::vector<CommitRow>> rows(std::uint32_t index, const RowReader& read,
                                        const cli::ReadCancelFlag& cancel) const;

private:
    void forget_open_page();

    bool lanes_;
    bool open_ = false;
    std::size_t committed_ = 0;  // rows of the ended instalments
    std::vector<git_oid> ids_;
    std::vector<std::uint32_t> page_starts_;  // index in ids_ of each ended instalment's first row
    // With lanes: the table at each instalment's start, and each row's visible parents back to back.
    std::vector<LaneTable> tables_;
    std::vector<git_oid> visible_;
    std::vector<std::uint32_t> visible_ends_;
};

}  // namespace git_core::walk
