// The calls the shell makes into the page's `__TALVORU_IPC__` (README.md).
#pragma once

#include "shell/bridge/bridge.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::detail {

// One call into the page: a fixed function body run with the arguments `n`, `m`,
// `ok` and `t` (JSON text the body parses). The page's engine keeps the text and
// code of every script it runs in its code cache for a while, so a large value
// written into a script (a walk's instalment is 100 KB) stayed held after the page let
// it go; the outbox hands such a value to the body as data (outbox.cpp).
struct PageCall {
    std::string_view body;
    int64_t n = 0;
    uint64_t m = 0;
    bool ok = true;
    std::string text = "null";
};

// JSON text that is also a valid JavaScript expression; invalid UTF-8 is replaced.
std::string to_script_value(const Json& value);

PageCall settle_call(int64_t request_id, bool ok, const Json& value);
// A resolved call whose answer is JSON text (Responder::resolve_text).
PageCall settle_text_call(int64_t request_id, std::string json_text);
// `message_json` must be one JSON text (empty stands for null).
PageCall channel_message_call(int64_t channel_id, uint64_t index, std::string message_json);
PageCall channel_end_call(int64_t channel_id, uint64_t count);
PageCall run_callback_call(int64_t callback_id, std::string value_json);

}  // namespace shell::detail
