// The calls the shell makes into the page's `__TALVORU_IPC__` (README.md).
#pragma once

#include "shell/bridge/bridge.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::detail {

// JSON text that is also a valid JavaScript expression; invalid UTF-8 is replaced.
std::string to_script_value(const Json& value);

std::string settle_call(int64_t request_id, bool ok, const Json& value);
// A resolved call whose answer is JSON text (Responder::resolve_text).
std::string settle_text_call(int64_t request_id, std::string_view json_text);
// `message_json` must be one JSON text; the page parses it with JSON.parse.
std::string channel_message_call(int64_t channel_id, uint64_t index, std::string_view message_json);
std::string channel_end_call(int64_t channel_id, uint64_t count);
std::string run_callback_call(int64_t callback_id, std::string_view value_json);

}  // namespace shell::detail
