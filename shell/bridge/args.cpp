/*
 * Builds the rejection text for a bad argument, inserting the three parts as given, without
 * escaping.
 */
#include "shell/bridge/args.hpp"

namespace shell {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

}  // namespace shell
