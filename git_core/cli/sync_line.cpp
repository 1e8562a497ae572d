/*
 * Routes git's standard error one line at a time: sync_line asks is_progress_line and either hands
 * the line to the receiver or stores a copy in the context's deque, oldest first.
 */
#include "git_core/cli/sync_line.hpp"

#include "git_core/text.hpp"

namespace git_core::cli {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

bool is_progress_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    std::string_view rest = line.substr(i);
    if (rest.starts_with("remote: ")) rest.remove_prefix(8);
    if (rest.starts_with("Total ")) return true;
    // Only the first colon counts: an error line that names "host:443 (..)"
    // later on must stay in the summary.
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) return false;
    // "Receiving objects:  12% (..)" leaves k on the '%' behind 12 and matches, while "fatal: bad
    // object" has no digit behind its colon and is kept.
    std::size_t k = colon + 1;
    while (k < rest.size() && is_space(rest[k])) ++k;
    std::size_t digits = k;
    while (k < rest.size() && is_digit(rest[k])) ++k;
    // A number that ends the line is no progress; the test also keeps rest[k] below in range.
    if (k == digits || k >= rest.size()) return false;
    return rest[k] == '%' || rest[k] == ',' || rest.substr(k).starts_with(" (");
}

void sync_line(LineContext& context, std::string_view line) {
    if (is_progress_line(line)) {
        // Without a receiver a progress line is dropped, not retained.
        if (context.progress) context.progress(line);
        return;
    }
    if (is_blank(line)) return;
    if (context.retained.size() >= kRetainedLines) context.retained.pop_front();
    context.retained.emplace_back(line);
}

}  // namespace git_core::cli
