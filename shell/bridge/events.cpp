/*
 * Keeps weak references to the pages and turns an event into one queued callback call for each
 * listener registered under its name. Pages add and remove listeners through the commands that
 * `handle` dispatches, and a page's own emit command ends in the same `emit` the back end calls.
 * The calls go to the outbox tagged with the page's generation, so no script runs from here.
 * `pages_mutex_` guards the list of pages, and each page's `listeners_mutex` guards its listeners.
 */
#include "shell/bridge/events.hpp"

#include "shell/bridge/args.hpp"
#include "shell/bridge/page_calls.hpp"

#include <algorithm>

namespace shell::detail {

void EventHub::add_page(const std::shared_ptr<Page>& page) {
    std::lock_guard lock(pages_mutex_);
    // Entries of destroyed pages are removed only here, when the list grows; `emit` just skips
    // them.
    std::erase_if(pages_, [](const std::weak_ptr<Page>& p) { return p.expired(); });
    pages_.push_back(page);
}

void EventHub::emit(std::string_view event, const Json& payload) {
    std::vector<std::shared_ptr<Page>> pages;
    {
        // Strong references are collected under the lock and used after it, so `pages_mutex_` is
        // not held while `deliver` locks a page's listeners.
        std::lock_guard lock(pages_mutex_);
        for (const auto& weak : pages_) {
            if (auto page = weak.lock(); page && page->alive.load()) pages.push_back(std::move(page));
        }
    }
    const std::string payload_text = to_script_value(payload);
    for (const auto& page : pages) deliver(page, event, payload_text);
}

void EventHub::emit_to(const std::shared_ptr<Page>& page, std::string_view event, const Json& payload) {
    deliver(page, event, to_script_value(payload));
}

void EventHub::deliver(const std::shared_ptr<Page>& page, std::string_view event, const std::string& payload_text) {
    // Generation and listeners are read together so a reload in between
    // cannot route an old listener's call to the new document.
    std::lock_guard lock(page->listeners_mutex);
    const uint64_t generation = page->generation.load();
    for (const auto& [event_id, listener] : page->listeners) {
        if (listener.event != event) continue;
        Json head = {{"event", event}, {"id", event_id}};
        std::string value = to_script_value(head);
        // With id 3 and a null payload, `{"event":"x","id":3}` loses its last brace and becomes
        // `{"event":"x","id":3,"payload":null}`. This needs `payload_text` to be one complete JSON
        // value.
        value.pop_back();  // splice the payload in without re-serialising it
        value += ",\"payload\":" + payload_text + "}";
        outbox_->push(page, generation, run_callback_call(listener.handler, std::move(value)));
    }
}

bool EventHub::handle(std::string_view command, const nlohmann::json& args, Page& page, Responder& responder) {
    if (command == "listen") {
        listen(args, page, responder);
    } else if (command == "unlisten") {
        unlisten(args, page, responder);
    } else if (command == "emit" || command == "emit_to") {
        emit_from_page(command, args, responder);
    } else {
        return false;
    }
    return true;
}

void EventHub::listen(const nlohmann::json& args, Page& page, Responder& responder) {
    constexpr std::string_view cmd = "plugin:event|listen";
    auto event = read_arg<std::string>(args, "event", cmd);
    if (!event) return responder.reject(event.error());
    auto handler = read_arg<int64_t>(args, "handler", cmd);
    if (!handler) return responder.reject(handler.error());
    // One counter serves all pages, so an id is not reused after `unlisten` or a reload.
    const int64_t id = next_event_id_.fetch_add(1);
    {
        std::lock_guard lock(page.listeners_mutex);
        page.listeners[id] = Listener{*event, *handler};
    }
    responder.resolve(id);
}

void EventHub::unlisten(const nlohmann::json& args, Page& page, Responder& responder) {
    constexpr std::string_view cmd = "plugin:event|unlisten";
    auto event = read_arg<std::string>(args, "event", cmd);
    if (!event) return responder.reject(event.error());
    auto event_id = read_arg<int64_t>(args, "eventId", cmd);
    if (!event_id) return responder.reject(event_id.error());
    {
        std::lock_guard lock(page.listeners_mutex);
        auto it = page.listeners.find(*event_id);
        // An unknown id, or one registered for a different event, removes nothing, and the call
        // still resolves with null.
        if (it != page.listeners.end() && it->second.event == *event) page.listeners.erase(it);
    }
    responder.resolve(nullptr);
}

void EventHub::emit_from_page(std::string_view command, const nlohmann::json& args, Responder& responder) {
    const std::string cmd = "plugin:event|" + std::string(command);
    auto event = read_arg<std::string>(args, "event", cmd);
    if (!event) return responder.reject(event.error());
    // The two JSON types differ, so the payload is converted through its text; a missing one
    // becomes null.
    const Json payload = args.is_object() && args.contains("payload") ? Json::parse(args["payload"].dump()) : Json();
    emit(*event, payload);
    responder.resolve(nullptr);
}

}  // namespace shell::detail
