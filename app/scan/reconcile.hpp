// What each step of the walk means for the index: recorded candidates join
// their folder's project and are queued for a summary, a finished folder's
// project is brought in line with the disk, and every step becomes its
// instalment. Runs on the scan's thread; the index lock is never held while
// an instalment is sent or the disk is read.
#pragma once

#include "app/page_stream.hpp"
#include "app/errors.hpp"
#include "app/scan/context.hpp"
#include "app/scan/steps.hpp"
#include "app/scan/workers.hpp"

#include <optional>
#include <string>

namespace app::scan {

// Handles one step; answers true when the walk must end at once (cancelled,
// an index error kept in ctx.error, or an instalment that could not be sent).
bool reconcile_folder(ScanContext& ctx, ScanStep step);

// Writes one worker's outcome (a summary, or `missing` from the failure) and
// sends "updated" with the row; answers the index error, if any.
std::optional<CommandError> apply_summary(AppState& state, PageStream& stream, const SummaryResult& result);

}  // namespace app::scan
