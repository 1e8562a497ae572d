// The files of a git directory that git writes one line, or a few, into:
// HEAD and the other *_HEAD files, loose refs, commondir, gitdir, a linked
// worktree's locked, a work tree's .git file, the alternates list and the
// commit-graph chain. git never writes one anywhere near kLineFileLimit, so a
// larger one is damage or hostile, and reading it whole would cost its size
// in memory for nothing: it is refused unread, with the error its reader
// already answers for a file it cannot use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace git_core {

inline constexpr std::size_t kLineFileLimit = 65536;

// What a line file of `bytes` bytes is, after "it is" or its name and "is".
std::string too_large_reason(std::uint64_t bytes);
// The refusal of a line file of `bytes` bytes, `name` as the reader names it.
std::string too_large_text(std::string_view name, std::uint64_t bytes);

// A line file's bytes; nothing when it is missing, unreadable, not a regular
// file or larger than git writes it. A reader whose refusal names the size or
// the error reads with read_small_file(file, kLineFileLimit) instead.
std::optional<std::string> read_line_file(const std::filesystem::path& file);

// The path a pointer file's text names ("gitdir: X" of a .git file, the plain
// path of commondir): the text after `prefix`, its line ends dropped, relative
// to `base` when not absolute; nothing when it does not start with `prefix` or
// names nothing.
std::optional<std::filesystem::path> pointed_path(std::string_view text, std::string_view prefix,
                                                  const std::filesystem::path& base);

// Whether `file` is one of the line files above that libgit2 reads by itself:
// a *_HEAD file (FETCH_HEAD aside: one line per fetched ref), commondir,
// gitdir or locked in a git directory, a loose ref under a git directory's
// refs/, or a .git file. Looks at the disk (a git directory holds HEAD, and
// its common directory objects/ and refs/), so a work tree's file of the same
// name is none.
bool is_git_line_file(const std::filesystem::path& file);

}  // namespace git_core
