// Events: the page listens through `plugin:event|listen`; the back end emits
// from any thread through the `EventSink`.
#pragma once

#include "shell/bridge/bridge.hpp"
#include "shell/bridge/outbox.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace shell::detail {

class EventHub final : public EventSink {
public:
    explicit EventHub(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}

    void add_page(const std::shared_ptr<Page>& page);

    void emit(std::string_view event, const Json& payload) override;
    // To the listeners of one page only.
    void emit_to(const std::shared_ptr<Page>& page, std::string_view event, const Json& payload);

    // The event plugin's commands; false for a command it does not have.
    bool handle(std::string_view command, const nlohmann::json& args, Page& page, Responder& responder);

private:
    void deliver(const std::shared_ptr<Page>& page, std::string_view event, const std::string& payload_text);
    void listen(const nlohmann::json& args, Page& page, Responder& responder);
    void unlisten(const nlohmann::json& args, Page& page, Responder& responder);
    void emit_from_page(std::string_view command, const nlohmann::json& args, Responder& responder);

    std::shared_ptr<Outbox> outbox_;
    std::atomic<int64_t> next_event_id_{1};
    std::mutex pages_mutex_;
    std::vector<std::weak_ptr<Page>> pages_;
};

}  // namespace shell::detail
