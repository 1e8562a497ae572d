// Channels: the page's `Channel` objects as seen from the back end.
#pragma once

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/outbox.hpp"

#include <functional>
#include <memory>

namespace shell::detail {

// Channel id of a page reference `{"__channel__": N}`; nothing for other values.
std::optional<int64_t> channel_reference(const nlohmann::json& value);

// The `open_channel` function of one request. Opening the same reference twice
// gives the same handle, so the page sees one numbering and one end notice,
// sent when the last holder releases the handle.
std::function<std::shared_ptr<Channel>(const nlohmann::json&)> channel_opener(std::shared_ptr<Outbox> outbox,
                                                                              std::shared_ptr<Page> page,
                                                                              uint64_t generation);

}  // namespace shell::detail
