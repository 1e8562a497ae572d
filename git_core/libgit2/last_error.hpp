// libgit2's last error on this thread, read right after the call that failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace git_core {

namespace git2 {

// The texts shown when libgit2 recorded no message. Callers keep the one
// they have always shown: most say kNoMessage, the object and revision
// readers kNoLibgit2Message.
inline constexpr std::string_view kNoMessage = "an unknown git error occurred";
inline constexpr std::string_view kNoLibgit2Message = "unknown libgit2 error";

struct LastError {
    int klass = 0;
    std::optional<std::string> message;
};
// Nothing when libgit2 recorded no error.
std::optional<LastError> last_error();

// libgit2's last message, or `fallback`.
std::string last_message(std::string_view fallback = kNoMessage);

}  // namespace git2

// A libgit2 failure captured right after the call that failed.
struct Git2Failure {
    int code = 0;
    int klass = 0;
    std::string message;
    static Git2Failure last(int code, std::string_view fallback = git2::kNoLibgit2Message);
};

}  // namespace git_core
