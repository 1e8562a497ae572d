// The folder scan command: checks the folders and starts the scan (app/scan)
// under the streaming runner with its 1200 s deadline.
#include "app/commands/dispatcher.hpp"
#include "app/commands/groups.hpp"
#include "app/commands/scan_args.hpp"
#include "app/scan/scan.hpp"
#include "app/validate.hpp"
#include "platform/log.hpp"
#include "text/log_quote.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

constexpr std::string_view kTarget = "talvoru_lib::commands::scan";
// The limit itself is allowed: 500 folders pass, 501 are refused.
constexpr std::size_t kMaxScanFolders = 500;
constexpr auto kScanDeadline = std::chrono::seconds(1200);

// Each folder rebuilt from its components, in the order given (repeats stay).
CommandResult<std::vector<std::filesystem::path>> validate_scan_folders(const std::vector<std::string>& folders) {
    // The count is tested before any path is looked at, so an oversized list costs no path checks.
    if (folders.size() > kMaxScanFolders)
        return fail(CommandError::invalid_argument("folders", fmt::format("more than {} folders", kMaxScanFolders)));
    std::vector<std::filesystem::path> out;
    out.reserve(folders.size());
    for (const auto& folder : folders) {
        auto normal = validate_absolute_path("folders", folder);
        // The first folder that fails ends the check with its error; a partly checked list is
        // never returned.
        if (!normal) return fail(normal.error());
        out.emplace_back(std::move(*normal));
    }
    return out;
}

// Renders the list for the log as one bracketed text with quoted entries; no folders give "[]".
std::string folders_field(const std::vector<std::string>& folders) {
    std::string list;
    for (const auto& folder : folders) {
        if (!list.empty()) list += ", ";
        list += text::quote_literal(folder);
    }
    return "[" + list + "]";
}

// Reads the four arguments in a fixed order, and the first one that fails is answered alone. Every
// early return answers the call once; past them, the callback given to run_scan carries the
// answer.
void scan_folders(Call& call) {
    auto folders = call.args().strings("folders");
    if (!folders) return call.reply().args_error(folders.error());
    auto options = call.args().get<scan::ScanOptions>("options", read_scan_options);
    if (!options) return call.reply().args_error(options.error());
    auto op_id = call.args().string("opId");
    if (!op_id) return call.reply().args_error(op_id.error());
    auto channel = call.channel("onPage");
    if (!channel) return call.reply().args_error(channel.error());
    // Opened before the folders are checked, so a refused request is logged too, with the folders
    // as the page sent them. It must also stay ahead of run_scan, which has the options and the
    // operation id moved into it.
    platform::log::Span span(
        kTarget, "scan_folders",
        {{"folders", folders_field(*folders)}, {"options", debug_text(*options)}, {"op_id", *op_id}});
    auto checked = validate_scan_folders(*folders);
    if (!checked) return call.reply().error(checked.error());
    // op_id, channel, checked and options are moved from here and must not be read afterwards. The
    // callback holds its own reply and does not refer to `call`.
    scan::run_scan(call.shared_state(), std::move(*op_id), kScanDeadline, std::move(*channel), std::move(*checked),
                   std::move(*options),
                   [reply = call.reply()](ops::Outcome<void> out) { reply.outcome(std::move(out)); });
}

}  // namespace

// The name is the one the page calls the command by.
void register_scan(Dispatcher& d) { d.add("scan_folders", scan_folders); }

}  // namespace app::commands
