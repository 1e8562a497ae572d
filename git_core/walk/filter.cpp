/*
 * Turns a request's text into matchers and tests commits against them. compile folds each needle
 * to lower case once and settles whether a byte-wise or a Unicode search is used, so matches only
 * has to fold the commit's side. The conditions all have to hold, while the search text may be
 * found in any one of several places.
 */
#include "git_core/walk/filter.hpp"

#include "git_core/repository/resolve.hpp"
#include "git_core/text.hpp"

#include <git2.h>

#include <algorithm>

namespace git_core::filter {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool all_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Needs a needle that is not empty and already lower case, as make builds it: front() on an empty
// one is undefined, and only the haystack is folded.
bool ascii_contains(std::string_view haystack, std::string_view needle) {
    // Also keeps the unsigned subtraction below from wrapping round.
    if (haystack.size() < needle.size()) return false;
    const char first = needle.front();
    const char first_upper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 32) : first;
    for (std::size_t i = 0, last = haystack.size() - needle.size(); i <= last; ++i) {
        char c = haystack[i];
        if (c != first && c != first_upper) continue;
        std::size_t k = 1;
        while (k < needle.size() && ascii_lower(haystack[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

}  // namespace

TextMatcher::TextMatcher(std::string needle, bool ascii)
    : needle_(std::move(needle)),
      ascii_(ascii),
      hash_like_(ascii_ && needle_.size() <= 40 && std::all_of(needle_.begin(), needle_.end(), [](char c) {
                     return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                 })) {}

std::optional<TextMatcher> TextMatcher::make(std::string_view text) {
    std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (all_ascii(trimmed)) {
        std::string needle(trimmed);
        for (char& c : needle) c = ascii_lower(c);
        return TextMatcher(std::move(needle), true);
    }
    return TextMatcher(to_lower_unicode(trimmed), false);
}

bool TextMatcher::is_match(std::string_view haystack) const {
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so an ASCII needle can be
    // sought in the raw bytes without converting them.
    if (ascii_) return ascii_contains(haystack, needle_);
    return to_lower_unicode(lossy_utf8(haystack)).find(needle_) != std::string::npos;
}

bool is_active(const WalkFilter& f) {
    return (f.text && !trim(*f.text).empty()) || (f.author && !trim(*f.author).empty()) || f.since || f.until ||
           !f.paths.empty();
}

CommitFilter compile(const WalkFilter& f) {
    CommitFilter c;
    c.since = f.since;
    c.until = f.until;
    if (f.text) c.text = TextMatcher::make(*f.text);
    if (f.author) {
        std::string_view trimmed = trim(*f.author);
        c.author = TextMatcher::make(trimmed);
        // An author text such as "ann <a" spans name and address and may match neither field
        // alone; the flag makes matches join the two, and spares other texts the extra string.
        c.author_brackets = trimmed.find_first_of("<>") != std::string_view::npos;
    }
    return c;
}

// Both time bounds are inclusive: since 100 and until 200 let 100 and 200 through.
bool matches(const CommitFilter& f, const CommitFacts& commit) {
    if (f.since && commit.commit_time < *f.since) return false;
    if (f.until && commit.commit_time > *f.until) return false;
    if (f.author) {
        bool hit = f.author->is_match(commit.author_name) || f.author->is_match(commit.author_email);
        if (!hit && f.author_brackets) {
            std::string both;
            both.reserve(commit.author_name.size() + commit.author_email.size() + 3);
            both.append(commit.author_name).append(" <").append(commit.author_email).append(">");
            hit = f.author->is_match(both);
        }
        if (!hit) return false;
    }
    if (!f.text) return true;
    if (f.text->is_match(commit.raw_message)) return true;
    // Only a prefix counts: "ab1" finds a hash that starts with ab1, not one that has it further
    // on. An empty hash gives an empty substring, which never equals the needle.
    if (f.text->could_be_hash() && commit.hash.substr(0, f.text->needle().size()) == f.text->needle()) return true;
    if (f.text->is_match(commit.author_name)) return true;
    return f.text->is_match(commit.author_email);
}

bool matches(const CommitFilter& f, const git_commit* commit) {
    const git_signature* author = git_commit_author(commit);
    // Held in a local because facts only borrows it, through a string_view, until the call
    // returns.
    std::string hash = oid_text(*git_commit_id(commit));
    const char* raw = git_commit_message_raw(commit);
    CommitFacts facts{
        .commit_time = static_cast<std::int64_t>(git_commit_time(commit)),
        .author_name = author && author->name ? author->name : "",
        .author_email = author && author->email ? author->email : "",
        .raw_message = raw ? raw : "",
        .hash = hash,
    };
    return matches(f, facts);
}

}  // namespace git_core::filter
