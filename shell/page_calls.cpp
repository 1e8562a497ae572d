#include "shell/page_calls.hpp"

#include <fmt/format.h>

namespace shell::detail {

std::string to_script_value(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string settle_call(int64_t request_id, bool ok, const Json& value) {
    return fmt::format("__TALVORU_IPC__.settle({},{},{})", request_id, ok ? "true" : "false", to_script_value(value));
}

std::string channel_message_call(int64_t channel_id, uint64_t index, std::string_view message_json) {
    if (message_json.find_first_not_of(" \t\r\n") == std::string_view::npos) message_json = "null";
    // Handed over as a string for JSON.parse: the page's engine reads a large
    // message (a diff page is about half a megabyte) that way far faster than
    // the same text as an object literal in the script.
    return fmt::format("__TALVORU_IPC__.channelMessage({},{},JSON.parse({}))", channel_id, index,
                       to_script_value(Json(message_json)));
}

std::string channel_end_call(int64_t channel_id, uint64_t count) {
    return fmt::format("__TALVORU_IPC__.channelEnd({},{})", channel_id, count);
}

std::string run_callback_call(int64_t callback_id, std::string_view value_json) {
    return fmt::format("__TALVORU_IPC__.runCallback({},{})", callback_id, value_json);
}

}  // namespace shell::detail
