// What a streaming runner tells its stream when the deadline passes. Below
// both: the runners (ops) make the note, the stream (page_stream) reads it.
#pragma once

#include "app/errors.hpp"
#include "git_core/cli/cancel_flag.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace app {

// Filled by the streaming runner with its "op.timeout" error when the
// deadline passes, before it sets the cancel flag; read by the stream.
// `passed` is set with it: a flag that the deadline sets (and the program's
// end, unless its write has begun), for work that cancel_operation must not
// stop but the deadline must (a pull's merge).
struct DeadlineNoteSlot {
    std::mutex mutex;
    std::optional<CommandError> error;
    git_core::cli::CancelFlag passed{false};
};
using DeadlineNote = std::shared_ptr<DeadlineNoteSlot>;

}  // namespace app
