/*
 * Builds the JSON for the remote list and for the messages of a running sync, where a "kind"
 * member tells the receiver which sort of message it holds.
 */
#include "app/commands/remotes_json.hpp"

#include "text/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const std::vector<git_core::remotes::RemoteInfo>& remotes) {
    // Made an array at once, so that no remotes gives [] and not null.
    shell::Json list = shell::Json::array();
    for (const git_core::remotes::RemoteInfo& r : remotes) {
        shell::Json one = shell::Json::object();
        one["name"] = r.name;
        one["fetchUrl"] = r.fetch_url;
        one["pushUrl"] = r.push_url;
        one["fetchedAt"] = text::or_null(r.fetched_at);
        list.push_back(std::move(one));
    }
    return list;
}

shell::Json sync_progress(std::string_view line) {
    // Copies the line, so the record does not depend on the caller's buffer.
    return shell::Json{{"kind", "progress"}, {"line", std::string(line)}};
}

shell::Json sync_result(const std::vector<std::string>& summary) {
    return shell::Json{{"kind", "result"}, {"summary", summary}};
}

shell::Json sync_outcome(shell::Json outcome) {
    return shell::Json{{"kind", "outcome"}, {"outcome", std::move(outcome)}};
}

}  // namespace app::commands
