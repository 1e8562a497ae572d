/*
 * Builds the calls that the outbox later runs in a page. Each pairs a fixed script body with its
 * values, which the body sees as `n`, `m`, `ok` and `t`.
 */
#include "shell/bridge/page_calls.hpp"

namespace shell::detail {

std::string to_script_value(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// `PageCall::body` is only a view, so the bodies must outlive every queued call. The outbox passes
// `ok` as 1 or 0, hence the comparison.
constexpr std::string_view kSettle = "__TALVORU_IPC__.settle(n, ok === 1, JSON.parse(t));";
constexpr std::string_view kChannelMessage = "__TALVORU_IPC__.channelMessage(n, m, JSON.parse(t));";
constexpr std::string_view kChannelEnd = "__TALVORU_IPC__.channelEnd(n, m);";
constexpr std::string_view kRunCallback = "__TALVORU_IPC__.runCallback(n, JSON.parse(t));";

}  // namespace

PageCall settle_call(int64_t request_id, bool ok, const Json& value) {
    return {kSettle, request_id, 0, ok, to_script_value(value)};
}

PageCall settle_text_call(int64_t request_id, std::string json_text) {
    return {kSettle, request_id, 0, true, std::move(json_text)};
}

PageCall channel_message_call(int64_t channel_id, uint64_t index, std::string message_json) {
    // `JSON.parse` throws on blank text.
    if (message_json.find_first_not_of(" \t\r\n") == std::string::npos) message_json = "null";
    return {kChannelMessage, channel_id, index, true, std::move(message_json)};
}

PageCall channel_end_call(int64_t channel_id, uint64_t count) { return {kChannelEnd, channel_id, count}; }

PageCall run_callback_call(int64_t callback_id, std::string value_json) {
    return {kRunCallback, callback_id, 0, true, std::move(value_json)};
}

}  // namespace shell::detail
