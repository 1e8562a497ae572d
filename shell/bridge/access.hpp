// The access table: which shell and plugin commands the page may call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Which shell and plugin commands ("plugin:area|command") the page may call,
// and from which window.
struct AccessTable {
    std::vector<std::string> window_labels;
    std::vector<std::string> commands;

    bool allows(std::string_view window_label, std::string_view command) const;
};

// The resolved list of shell and plugin commands granted to window "main".
std::vector<std::string> resolved_commands();

}  // namespace shell
