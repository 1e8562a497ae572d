// Page requests: origin check, access table, then the shell's own plugins,
// registered plugins or the back end's invoke handler.
#include "shell/window/app_impl.hpp"
#include "shell/bridge/channels.hpp"
#include "shell/bridge/page_calls.hpp"
#include "shell/bridge/log.hpp"

#include <fmt/format.h>
#include <webkit2/webkit2.h>

namespace shell::detail {
namespace {

constexpr std::string_view kAppOrigin = "app://app/";
constexpr std::string_view kPluginPrefix = "plugin:";

// Answers one page request at most once, by whichever of the three methods is called first. It
// shares ownership of the outbox and page, so a plugin or the back end may keep it and answer
// after the dispatch has returned.
class PageResponder final : public Responder {
public:
    // The generation is taken when the request arrives, not when it is answered, so a late answer
    // still carries the number of the document that asked.
    PageResponder(std::shared_ptr<Outbox> outbox, std::shared_ptr<Page> page, int64_t request_id)
        : outbox_(std::move(outbox)),
          page_(std::move(page)),
          generation_(page_->generation.load()),
          request_id_(request_id) {}

    void resolve(Json value) override {
        if (first_answer()) send(settle_call(request_id_, true, value));
    }
    void resolve_text(std::string json_text) override {
        if (first_answer()) send(settle_text_call(request_id_, std::move(json_text)));
    }
    void reject(Json value) override {
        if (first_answer()) send(settle_call(request_id_, false, value));
    }

private:
    // exchange returns the old value, so one caller alone gets true even when two threads answer
    // at once; later answers are dropped silently.
    bool first_answer() { return !answered_.exchange(true); }
    void send(PageCall call) { outbox_->push(page_, generation_, std::move(call)); }

    std::shared_ptr<Outbox> outbox_;
    std::shared_ptr<Page> page_;
    uint64_t generation_;
    int64_t request_id_;
    std::atomic<bool> answered_{false};
};

struct Message {
    int64_t id = 0;
    std::string cmd;
    nlohmann::json args;
};

// Needs an object with an integer id and a string cmd; missing or null args become an empty
// object. {"id":7,"cmd":"list"} gives 7, "list" and {}, while "id":"7" gives nothing.
std::optional<Message> parse_message(std::string_view text) {
    // With exceptions off, broken JSON yields a discarded value, which the object test turns away
    // as well.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    const auto cmd = json.find("cmd");
    if (id == json.end() || !id->is_number_integer() || cmd == json.end() || !cmd->is_string()) {
        return std::nullopt;
    }
    Message message{id->get<int64_t>(), cmd->get<std::string>(), nlohmann::json::object()};
    if (auto args = json.find("args"); args != json.end() && !args->is_null()) message.args = std::move(*args);
    return message;
}

// Reads the view's address afresh for each message. A closed window's null view, or a view without
// an address, counts as a foreign origin.
bool from_app_origin(const Page& page) {
    const char* uri = page.view ? webkit_web_view_get_uri(page.view) : nullptr;
    return uri && std::string_view(uri).starts_with(kAppOrigin);
}

// Checks the access table first, then tries the event area, the registered plugins and the
// built-in ones. A registered plugin hides a built-in one of the same area, even for commands it
// does not know.
void dispatch_plugin(PageBinding& binding, Message& message, const std::shared_ptr<Responder>& responder) {
    App::Impl& app = *binding.app;
    if (!app.config.access.allows(binding.page->window_label, message.cmd)) {
        responder->reject(fmt::format("Command {} not allowed by the access table", message.cmd));
        return;
    }
    const std::string_view rest = std::string_view(message.cmd).substr(kPluginPrefix.size());
    // "plugin:process|restart" gives area "process" and command "restart". Without a bar the whole
    // rest is the area and the command is empty.
    const auto bar = rest.find('|');
    const std::string_view area = rest.substr(0, bar);
    const std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);

    // Must come before the PluginCall below, which moves the arguments out of the message.
    if (area == "event" && app.events->handle(command, message.args, *binding.page, *responder)) return;

    PluginCall call{std::string(command),
                    std::move(message.args),
                    responder,
                    channel_opener(app.outbox, binding.page, binding.page->generation.load()),
                    binding.page->window_label,
                    binding.window,
                    binding.page->view};
    bool known = false;
    if (auto plugin = app.plugins.find(area); plugin != app.plugins.end()) {
        known = plugin->second(std::move(call));
    } else {
        known = handle_builtin_plugin(app, area, call);
    }
    if (!known) responder->reject(command_not_found_text(message.cmd));
}

void dispatch_backend(PageBinding& binding, Message& message, const std::shared_ptr<Responder>& responder) {
    App::Impl& app = *binding.app;
    InvokeRequest request;
    // Copied, not moved, since the refusal below still needs the name.
    request.command = message.cmd;
    request.args = std::move(message.args);
    request.responder = responder;
    request.open_channel = channel_opener(app.outbox, binding.page, binding.page->generation.load());
    // With no handler set, known is false and the command is answered as not found.
    const bool known = app.invoke && app.invoke(std::move(request));
    // Already answered when known; a second answer would be ignored anyway.
    if (!known) responder->reject(command_not_found_text(message.cmd));
}

}  // namespace

void handle_page_message(PageBinding& binding, std::string_view text) {
    auto message = parse_message(text);
    // Without a valid id there is no request to answer, so the message is only logged.
    if (!message) {
        shell::warn("dropped a malformed page message");
        return;
    }
    App::Impl& app = *binding.app;
    // Made before the origin check, so that a refusal reaches the caller too.
    auto responder = std::make_shared<PageResponder>(app.outbox, binding.page, message->id);
    if (!from_app_origin(*binding.page)) {
        const char* uri = binding.page->view ? webkit_web_view_get_uri(binding.page->view) : nullptr;
        responder->reject(fmt::format("Command {} not allowed on origin {}", message->cmd, uri ? uri : "(none)"));
        return;
    }
    if (std::string_view(message->cmd).starts_with(kPluginPrefix)) {
        dispatch_plugin(binding, *message, responder);
    } else {
        dispatch_backend(binding, *message, responder);
    }
}

}  // namespace shell::detail
