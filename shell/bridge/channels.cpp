/*
 * Turns the page's channel references into handles that queue numbered messages in the Outbox.
 * Each handle remembers the page generation it was opened for, and once the page has moved on or
 * closed, send answers a reason and the destructor stays silent. Within one request,
 * channel_opener gives the same live handle for the same id.
 */
#include "shell/bridge/channels.hpp"

#include "shell/bridge/page_calls.hpp"

#include <map>
#include <mutex>

namespace shell::detail {
namespace {

class PageChannel final : public Channel {
public:
    PageChannel(std::shared_ptr<Outbox> outbox, std::shared_ptr<Page> page, uint64_t generation, int64_t id)
        : outbox_(std::move(outbox)), page_(std::move(page)), generation_(generation), id_(id) {}

    ~PageChannel() override {
        std::lock_guard lock(mutex_);
        // Carries the number of messages queued: after three sends, numbered 0 to 2, the count is
        // 3.
        if (page_current()) outbox_->push(page_, generation_, channel_end_call(id_, count_));
    }

    std::optional<std::string> send(std::string json_text) override {
        // The lock spans numbering and queueing, so indices enter the FIFO in order.
        std::lock_guard lock(mutex_);
        if (!page_->alive.load()) return "the window is closed";
        if (!page_current()) return "the page was reloaded";
        outbox_->push(page_, generation_, channel_message_call(id_, count_, std::move(json_text)));
        // Advances only after a push, so a refused send leaves no gap in the numbering.
        ++count_;
        return std::nullopt;
    }

private:
    bool page_current() const { return page_->alive.load() && page_->generation.load() == generation_; }

    std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<Page> page_;
    uint64_t generation_;
    int64_t id_;
    std::mutex mutex_;
    uint64_t count_ = 0;
};

}  // namespace

std::optional<int64_t> channel_reference(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto it = value.find("__channel__");
    // {"__channel__": 7} gives 7, while 7.5 or "7" gives nothing.
    if (it == value.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
}

std::function<std::shared_ptr<Channel>(const nlohmann::json&)> channel_opener(std::shared_ptr<Outbox> outbox,
                                                                              std::shared_ptr<Page> page,
                                                                              uint64_t generation) {
    struct Opened {
        std::mutex mutex;
        std::map<int64_t, std::weak_ptr<Channel>> by_id;
    };
    // Shared, because copies of the returned std::function must all see one map.
    auto opened = std::make_shared<Opened>();
    return [outbox, page, generation, opened](const nlohmann::json& value) -> std::shared_ptr<Channel> {
        const auto id = channel_reference(value);
        if (!id) return nullptr;
        // Held over lookup and creation, so two threads opening one id cannot both make a channel.
        std::lock_guard lock(opened->mutex);
        auto& slot = opened->by_id[*id];
        if (auto existing = slot.lock()) return existing;
        auto channel = std::make_shared<PageChannel>(outbox, page, generation, *id);
        // The slot is a weak pointer; a strong one would hold back the end notice until the opener
        // itself was gone.
        slot = channel;
        return channel;
    };
}

}  // namespace shell::detail
