// open_external: opens a path in the first usable program of the user's
// command templates. The pieces are here for the command and its tests.
#pragma once

#include "app/errors.hpp"
#include "app/state.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::external {

inline constexpr std::uint32_t kMaxLine = 10'000'000;

// Words of a command template: double quotes group (\" inside them is a
// quote), Unicode white space separates; "missing closing quote" otherwise.
std::expected<std::vector<std::string>, std::string> split_template(std::string_view text);
// The word's file name, ASCII-lowered, without .exe/.cmd/.bat/.com.
std::string program_name(std::string_view word);
// The characters a shell of that program name would read in a path; nothing
// when the name is no shell.
std::optional<std::u32string_view> shell_characters(std::string_view name);
// The character as a quoted literal: '&', '\'', '\u{7}'.
std::string quoted_char(char32_t c);

// The blocking work: starts the first template that can be started and
// answers its words, or the error naming why each template failed. The
// program started goes to the state's started programs.
CommandResult<std::vector<std::string>> open_with(const std::vector<std::string>& templates, const std::string& path,
                                                  std::optional<std::uint32_t> line, AppState& state);

}  // namespace app::external
