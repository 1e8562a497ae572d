// The commit filter: a time window, an author text and a search text, each
// matched without regard to letter case. Paths are not part of it: they go to git.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct git_commit;

namespace git_core::filter {

class TextMatcher {
public:
    // Nothing when the text is blank once trimmed.
    static std::optional<TextMatcher> make(std::string_view text);

    bool is_match(std::string_view haystack) const;
    bool is_ascii() const { return ascii_; }
    // Whether it could be the start of a hash: 1 to 40 lower-case hexadecimal digits.
    bool could_be_hash() const { return hash_like_; }
    const std::string& needle() const { return needle_; }

private:
    TextMatcher(std::string needle, bool ascii);
    std::string needle_;
    bool ascii_;
    bool hash_like_;
};

// What a walk request asks for (paths included; `compile` leaves them out).
struct WalkFilter {
    std::optional<std::string> text{};
    std::optional<std::string> author{};
    std::optional<std::int64_t> since{};
    std::optional<std::int64_t> until{};
    std::vector<std::string> paths{};
};

struct CommitFilter {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
    std::optional<TextMatcher> text;
    std::optional<TextMatcher> author;
    bool author_brackets = false;
};

// Whether the filter limits anything (a blank text or author does not).
bool is_active(const WalkFilter& filter);
CommitFilter compile(const WalkFilter& filter);

// What the filter reads of a commit.
struct CommitFacts {
    std::int64_t commit_time = 0;
    std::string_view author_name;
    std::string_view author_email;
    std::string_view raw_message;
    std::string_view hash;  // 40 lower-case hexadecimal digits; may be left empty when no text could be a hash
};
bool matches(const CommitFilter& filter, const CommitFacts& commit);
bool matches(const CommitFilter& filter, const git_commit* commit);

}  // namespace git_core::filter
