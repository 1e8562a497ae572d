#include "shell/bridge/page_calls.hpp"

#include <fmt/format.h>

namespace shell::detail {

std::string to_script_value(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// An answer of this size or more, with at least one value in this many bytes
// of it, goes over as a string for JSON.parse.
constexpr std::size_t kParsedAnswerBytes = 16 * 1024;
constexpr std::size_t kParsedBytesPerValue = 256;

// `json_text` as a script expression that the page reads with JSON.parse: its
// engine reads a large value of many parts (a diff page is about half a
// megabyte, a file's colours or outline as much) that way far faster than the
// same text as an object literal in the script.
std::string parsed_in_page(std::string_view json_text) {
    return fmt::format("JSON.parse({})", to_script_value(Json(json_text)));
}

// The values in `value` (itself included), counted up to `enough`.
std::size_t values_up_to(const Json& value, std::size_t enough) {
    std::size_t count = 1;
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (count >= enough) break;
            count += values_up_to(item, enough - count);
        }
    }
    return count;
}

// A large answer of many small values reads faster through JSON.parse; one
// that is mostly a long string (a file's text) reads faster as a literal, which
// the engine scans once, than escaped into a string and parsed again.
bool parse_in_page(const Json& value, std::size_t text_bytes) {
    if (text_bytes < kParsedAnswerBytes) return false;
    const std::size_t enough = text_bytes / kParsedBytesPerValue;
    return values_up_to(value, enough) >= enough;
}

std::string settle_script(int64_t request_id, bool ok, std::string_view script_value) {
    return fmt::format("__TALVORU_IPC__.settle({},{},{})", request_id, ok ? "true" : "false", script_value);
}

}  // namespace

std::string settle_call(int64_t request_id, bool ok, const Json& value) {
    std::string text = to_script_value(value);
    if (parse_in_page(value, text.size())) text = parsed_in_page(text);
    return settle_script(request_id, ok, text);
}

// Answers come as text only when they are made of many small values, so the
// size alone decides.
std::string settle_text_call(int64_t request_id, std::string_view json_text) {
    if (json_text.size() < kParsedAnswerBytes) return settle_script(request_id, true, json_text);
    return settle_script(request_id, true, parsed_in_page(json_text));
}

std::string channel_message_call(int64_t channel_id, uint64_t index, std::string_view message_json) {
    if (message_json.find_first_not_of(" \t\r\n") == std::string_view::npos) message_json = "null";
    return fmt::format("__TALVORU_IPC__.channelMessage({},{},{})", channel_id, index, parsed_in_page(message_json));
}

std::string channel_end_call(int64_t channel_id, uint64_t count) {
    return fmt::format("__TALVORU_IPC__.channelEnd({},{})", channel_id, count);
}

std::string run_callback_call(int64_t callback_id, std::string_view value_json) {
    return fmt::format("__TALVORU_IPC__.runCallback({},{})", callback_id, value_json);
}

}  // namespace shell::detail
