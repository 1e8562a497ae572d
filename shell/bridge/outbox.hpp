// Everything the shell sends to a page (answers, channel messages, events)
// goes through one locked FIFO drained by one main-loop source, so messages
// reach the page in the order they were handed over, whichever thread sent
// them. WebKit is touched only by the drain, on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "shell/bridge/page_calls.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace shell::detail {

struct Listener {
    std::string event;
    int64_t handler = 0;  // page callback id
};

// One webview's page. A navigation starts a new generation: messages made for
// an older generation are dropped, and the event listeners go with it.
struct Page {
    WebKitWebView* view = nullptr;  // main thread only; null once destroyed
    std::string window_label;
    std::atomic<uint64_t> generation{0};
    std::atomic<bool> alive{true};

    std::mutex listeners_mutex;
    std::map<int64_t, Listener> listeners;  // by event id

    // Main thread: a new document is loading.
    void start_generation();
};

class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    // Makes one call in a page; the default runs it in the page's web view.
    using Evaluate = std::function<void(Page&, const PageCall&)>;
    explicit Outbox(Evaluate evaluate = {}) : evaluate_(std::move(evaluate)) {}

    void push(std::shared_ptr<Page> page, uint64_t generation, PageCall call);
    // Main thread: makes every call queued so far, in order.
    void drain();

private:
    struct Entry {
        std::shared_ptr<Page> page;
        uint64_t generation;
        PageCall call;
    };
    Evaluate evaluate_;
    std::mutex mutex_;
    std::deque<Entry> queue_;
    bool scheduled_ = false;
};

}  // namespace shell::detail
