// Commands that only the end-to-end suite uses; registered only when the
// process runs with TALVORU_E2E=1, so the shipped command table is unchanged.
#include "app/page_stream.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace app::commands {

namespace {

// `e2e_stream` {opId, count, onPage}: `count` instalments carrying their index, then "done".
void e2e_stream(Call& call) {
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    auto count = call.args().u64("count");
    if (!count) return call.reply().args_error(count.error());
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    ops::run_streaming(
        call.shared_state(), *op_id, ops::kReadDeadline, *channel,
        [n = *count](CancelHandle cancel, std::shared_ptr<StreamChannel> ch,
                     DeadlineNote note) -> std::expected<void, CommandError> {
            PageStream stream(std::move(ch));
            for (std::uint64_t i = 0; i < n; ++i) {
                if (cancel->load())
                    return std::unexpected(stream.fail(CommandError::from_engine(git_core::Cancelled{}), note));
                stream.page(nlohmann::ordered_json{{"index", i}});
            }
            stream.done();
            return {};
        },
        [reply = call.reply()](ops::Outcome<void> out) { reply.outcome(std::move(out)); });
}

// `e2e_mark` {name, at}: prints the page's user-timing mark (`at` in ms since
// 1970) on stderr, so a figure can time a window started without WebDriver,
// whose handshake would otherwise count as start-up.
void e2e_mark(Call& call) {
    auto name = call.args().string("name");
    if (!name) return call.reply().args_error(name.error());
    auto at = call.args().u64("at");
    if (!at) return call.reply().args_error(at.error());
    std::fprintf(stderr, "talvoru-mark %s %llu\n", name->c_str(), static_cast<unsigned long long>(*at));
    std::fflush(stderr);
    call.reply().ok(nullptr);
}

}  // namespace

void register_e2e(Dispatcher& dispatcher) {
    const char* flag = std::getenv("TALVORU_E2E");
    if (!flag || std::strcmp(flag, "1") != 0) return;
    dispatcher.add("e2e_stream", Mode::spawned, e2e_stream);
    dispatcher.add("e2e_mark", Mode::inline_call, e2e_mark);
}

}  // namespace app::commands
