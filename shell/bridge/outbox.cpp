#include "shell/bridge/outbox.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

namespace shell::detail {
namespace {

// Calls whose value is smaller than this go as a script of their own: a call
// with arguments costs the page more per call, which the many small answers of
// the start showed, while a small script's text in the engine's code cache costs
// little. A larger value (a walk's instalment is 100 KB) goes as an argument, so the
// code cache never holds it after the page lets it go.
constexpr std::size_t kArgumentBytes = 16 * 1024;

// Both kinds reach the page's process through the same queue, so calls keep
// their order; the body runs at once (it awaits nothing).
void run_as_script(WebKitWebView* view, const PageCall& call) {
    const std::string script = fmt::format("(function(n,m,ok,t){{{}}})({},{},{},{})", call.body, call.n, call.m,
                                           call.ok ? 1 : 0, to_script_value(Json(call.text)));
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void run_with_arguments(WebKitWebView* view, const PageCall& call) {
    const std::string& text = call.text;
    g_autofree char* valid = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
                                 ? nullptr
                                 : g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "n", g_variant_new_double(static_cast<double>(call.n)));
    g_variant_builder_add(&arguments, "{sv}", "m", g_variant_new_double(static_cast<double>(call.m)));
    g_variant_builder_add(&arguments, "{sv}", "ok", g_variant_new_double(call.ok ? 1 : 0));
    g_variant_builder_add(&arguments, "{sv}", "t", g_variant_new_string(valid != nullptr ? valid : text.c_str()));
    GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
    webkit_web_view_call_async_javascript_function(view, call.body.data(), static_cast<gssize>(call.body.size()),
                                                   values, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(values);
}

void run_in_page(WebKitWebView* view, const PageCall& call) {
    if (call.text.size() < kArgumentBytes) {
        run_as_script(view, call);
    } else {
        run_with_arguments(view, call);
    }
}

}  // namespace

void Page::start_generation() {
    std::lock_guard lock(listeners_mutex);
    generation.fetch_add(1);
    listeners.clear();
}

void Outbox::push(std::shared_ptr<Page> page, uint64_t generation, PageCall call) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({std::move(page), generation, std::move(call)});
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
            evaluate_(page, entry.call);
            continue;
        }
        if (page.view != nullptr) run_in_page(page.view, entry.call);
    }
}

}  // namespace shell::detail
