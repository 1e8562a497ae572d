// What the walk lends the reconciliation on every step of one scan. Lives on
// the scan's thread; nothing in it is shared with the workers but the
// channels' other ends.
#pragma once

#include "app/page_stream.hpp"
#include "app/errors.hpp"
#include "app/scan/workers.hpp"
#include "app/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace app::scan {

struct ScanContext {
    CancelHandle cancel;
    AppState& state;
    PageStream& stream;
    platform::Sender<std::string>& jobs;
    platform::Receiver<SummaryResult>& results;
    std::int64_t start_time = 0;  // stamped on every row the scan records or marks missing

    bool page_failed = false;             // an instalment could not be delivered: nothing more can be
    std::optional<CommandError> error{};  // what made a step answer stop
    // Scan root text to the path texts recorded under it in this pass.
    std::unordered_map<std::string, std::unordered_set<std::string>> seen{};
};

}  // namespace app::scan
