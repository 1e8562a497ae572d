// Reading the named arguments of the shell's own commands, with the rejection
// texts the page parses.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

namespace shell {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// Reads `args[key]` as T; a missing key or a value of another type gives the
// rejection text.
template <typename T>
std::expected<T, std::string> read_arg(const nlohmann::json& args, std::string_view key, std::string_view command) {
    const std::string name(key);
    if (!args.is_object() || !args.contains(name)) {
        return std::unexpected(
            invalid_args_text(key, command, "command " + std::string(command) + " missing required key " + name));
    }
    const auto& value = args.at(name);
    bool fits = false;
    std::string_view expected;
    if constexpr (std::is_same_v<T, std::string>) {
        fits = value.is_string();
        expected = "a string";
    } else if constexpr (std::is_same_v<T, bool>) {
        fits = value.is_boolean();
        expected = "a boolean";
    } else if constexpr (std::is_integral_v<T>) {
        fits = value.is_number_integer();
        expected = "an integer";
    } else if constexpr (std::is_floating_point_v<T>) {
        fits = value.is_number();
        expected = "a number";
    } else {
        static_assert(sizeof(T) == 0, "read_arg: unsupported type");
    }
    if (!fits) {
        return std::unexpected(invalid_args_text(
            key, command, "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected)));
    }
    return value.get<T>();
}

}  // namespace shell
