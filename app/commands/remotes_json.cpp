#include "app/commands/remotes_json.hpp"

#include "app/json_or_null.hpp"

namespace app::commands {

shell::Json to_json(const std::vector<git_core::remotes::RemoteInfo>& remotes) {
    shell::Json list = shell::Json::array();
    for (const git_core::remotes::RemoteInfo& r : remotes) {
        shell::Json one = shell::Json::object();
        one["name"] = r.name;
        one["fetchUrl"] = r.fetch_url;
        one["pushUrl"] = r.push_url;
        one["fetchedAt"] = or_null(r.fetched_at);
        list.push_back(std::move(one));
    }
    return list;
}

}  // namespace app::commands
