#include "shell/bridge/outbox.hpp"

#include <webkit2/webkit2.h>

namespace shell::detail {

void Page::start_generation() {
    std::lock_guard lock(listeners_mutex);
    generation.fetch_add(1);
    listeners.clear();
}

void Outbox::push(std::shared_ptr<Page> page, uint64_t generation, std::string script) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(page), generation, std::move(script)});
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (!schedule) return;
    // One pending source at a time; it holds the outbox alive until it runs.
    auto* keep = new std::shared_ptr<Outbox>(shared_from_this());
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::shared_ptr<Outbox>*>(data))->drain();
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<Outbox>*>(data); });
}

void Outbox::drain() {
    std::deque<Entry> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(queue_);
        scheduled_ = false;
    }
    for (auto& entry : batch) {
        Page& page = *entry.page;
        if (!page.alive.load() || page.generation.load() != entry.generation) continue;
        if (evaluate_) {
            evaluate_(page, entry.script);
            continue;
        }
        if (page.view == nullptr) continue;
        webkit_web_view_evaluate_javascript(page.view, entry.script.data(), static_cast<gssize>(entry.script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace shell::detail
