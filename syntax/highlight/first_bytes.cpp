#include "syntax/highlight/first_bytes.hpp"

#include <cstddef>
#include <string>
#include <utility>

namespace syntax::highlight {

namespace {

using Bytes = std::bitset<256>;

// What one piece of a pattern can start with.
struct Info {
    Bytes bytes;
    bool nullable = false;  // it can match the empty string
    bool unknown = false;   // its first bytes are not known
    bool zero = false;      // it never consumes (an anchor or a look-around)
    bool ahead = false;     // a look-ahead whose match must start with one of `ahead_bytes`
    Bytes ahead_bytes;
};

Info zero_width() {
    Info out;
    out.nullable = true;
    out.zero = true;
    return out;
}
Info unknown() {
    Info out;
    out.unknown = true;
    return out;
}

void add_range(Bytes& bytes, unsigned from, unsigned to) {
    for (unsigned b = from; b <= to; ++b) bytes.set(b);
}

// Bytes that begin a multibyte UTF-8 character: any non-ASCII letter, digit or space starts with one.
void add_non_ascii(Bytes& bytes) { add_range(bytes, 0x80, 0xff); }

void add_letters(Bytes& bytes) {
    add_range(bytes, 'a', 'z');
    add_range(bytes, 'A', 'Z');
    add_non_ascii(bytes);
}

void add_digits(Bytes& bytes) {
    add_range(bytes, '0', '9');
    add_non_ascii(bytes);
}

void add_spaces(Bytes& bytes) {
    for (unsigned char c : std::string_view(" \t\n\v\f\r")) bytes.set(c);
    add_non_ascii(bytes);
}

void add_hex(Bytes& bytes) {
    add_range(bytes, '0', '9');
    add_range(bytes, 'a', 'f');
    add_range(bytes, 'A', 'F');
}

void add_word(Bytes& bytes) {
    add_letters(bytes);
    add_digits(bytes);
    bytes.set('_');
}

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// \s, \d, \w, \h and the escapes of control characters, in a class or out
// of one; false for any other. `single` is the one character it stands for, or -1.
bool common_escape(char e, Bytes& bytes, int& single) {
    single = -1;
    switch (e) {
        case 's': add_spaces(bytes); return true;
        case 'd': add_digits(bytes); return true;
        case 'w': add_word(bytes); return true;
        case 'h': add_hex(bytes); return true;
        default: break;
    }
    static constexpr std::pair<char, char> kControls[] = {{'n', '\n'}, {'t', '\t'},   {'r', '\r'},  {'f', '\f'},
                                                          {'v', '\v'}, {'e', '\x1b'}, {'a', '\x07'}};
    for (const auto& [name, control] : kControls)
        if (e == name) {
            single = static_cast<unsigned char>(control);
            bytes.set(static_cast<std::size_t>(single));
            return true;
        }
    return false;
}

class Reader {
public:
    explicit Reader(std::string_view pattern) : p_(pattern) {}

    FirstBytes read() {
        const Info info = alternation();
        if (failed_ || at_ != p_.size() || info.unknown || info.nullable) return {};
        return {info.bytes, false};
    }

private:
    std::string_view p_;
    std::size_t at_ = 0;
    bool failed_ = false;

    bool done() const { return at_ >= p_.size(); }
    char peek(std::size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : '\0'; }
    bool starts(std::string_view s) const { return p_.substr(at_).starts_with(s); }

    Info alternation() {
        Info out = sequence();
        while (!failed_ && peek() == '|') {
            ++at_;
            const Info next = sequence();
            out.bytes |= next.bytes;
            out.nullable = out.nullable || next.nullable;
            out.unknown = out.unknown || next.unknown;
        }
        return out;
    }

    // The items in order: the first bytes of each until one cannot be empty.
    // A look-ahead before anything that consumes bounds where the match starts.
    Info sequence() {
        Info out = zero_width();
        bool leading = true;
        Bytes bound;
        bound.set();
        bool bounded = false;
        while (!failed_ && !done() && peek() != '|' && peek() != ')') {
            const Info item = quantified();
            if (leading && item.ahead) {
                bound &= item.ahead_bytes;
                bounded = true;
            }
            leading = leading && item.zero;
            if (!out.nullable) continue;  // an earlier item always consumes: later ones do not start the match
            // Where the items before consumed nothing, a look-ahead holds at the start itself.
            out.bytes |= item.ahead ? item.ahead_bytes : item.bytes;
            out.unknown = out.unknown || (item.unknown && !item.ahead);
            out.nullable = item.nullable && !item.ahead;
        }
        out.zero = leading;
        if (!bounded) return out;
        // It matches, empty or not, only where the look-ahead does.
        Info held;
        held.bytes = out.nullable || out.unknown ? bound : out.bytes & bound;
        return held;
    }

    Info quantified() {
        Info item = atom();
        if (failed_) return item;
        for (;;) {
            const char c = peek();
            if (c == '?' || c == '*' || c == '+' || c == '{')
                item.ahead = false;  // a repeated look-ahead may be skipped
            if (c == '?' || c == '*') {
                ++at_;
                item.nullable = true;
            } else if (c == '+') {
                ++at_;
            } else if (c == '{') {
                const std::size_t saved = at_;
                int low = -1;
                if (!bounds(low)) {
                    at_ = saved;  // a brace that is no quantifier is a literal: the next item
                    break;
                }
                if (low == 0) item.nullable = true;
            } else {
                break;
            }
            // A lazy or possessive mark after a quantifier changes nothing here.
            if (peek() == '?' || peek() == '+') ++at_;
        }
        return item;
    }

    // {n}, {n,}, {,m} or {n,m}; `low` the lower bound (0 when left out).
    bool bounds(int& low) {
        ++at_;  // {
        std::string first;
        while (peek() >= '0' && peek() <= '9') first += p_[at_++];
        bool comma = false;
        std::string second;
        if (peek() == ',') {
            comma = true;
            ++at_;
            while (peek() >= '0' && peek() <= '9') second += p_[at_++];
        }
        if (peek() != '}' || (first.empty() && second.empty()) || (first.empty() && !comma)) return false;
        ++at_;
        low = first.empty() ? 0 : std::stoi(first.substr(0, 6));
        return true;
    }

    Info atom() {
        const char c = peek();
        if (c == '(') return group();
        if (c == '[') return char_class();
        if (c == '\\') return escape();
        if (c == '.') {
            ++at_;
            Info any;
            any.bytes.set();
            any.bytes.reset('\n');
            return any;
        }
        if (c == '^' || c == '$') {
            ++at_;
            return zero_width();
        }
        return literal();
    }

    // One character as written; a multibyte one starts with its first byte.
    Info literal() {
        const auto first = static_cast<unsigned char>(p_[at_]);
        std::size_t length = 1;
        if (first >= 0xc0) length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : 2;
        at_ += length;
        if (at_ > p_.size()) failed_ = true;
        Info out;
        out.bytes.set(first);
        return out;
    }

    Info group() {
        ++at_;  // (
        if (peek() != '?') return closed(alternation());
        ++at_;
        const char kind = peek();
        if (kind == ':' || kind == '>') {
            ++at_;
            return closed(alternation());
        }
        if (kind == '=' || kind == '!') {
            ++at_;
            const Info inner = closed(alternation());
            Info out = zero_width();
            if (kind == '=' && !inner.unknown && !inner.nullable && !failed_) {
                out.ahead = true;
                out.ahead_bytes = inner.bytes;
            }
            return out;
        }
        if (kind == '<' && (peek(1) == '=' || peek(1) == '!')) {
            at_ += 2;
            closed(alternation());
            return zero_width();
        }
        if (kind == '<' || kind == '\'') {  // a named group
            const char end = kind == '<' ? '>' : '\'';
            const std::size_t close = p_.find(end, at_ + 1);
            if (close == std::string_view::npos) {
                failed_ = true;
                return unknown();
            }
            at_ = close + 1;
            return closed(alternation());
        }
        if (kind == '#') {
            const std::size_t close = p_.find(')', at_);
            if (close == std::string_view::npos) {
                failed_ = true;
                return unknown();
            }
            at_ = close + 1;
            return zero_width();
        }
        // Options, conditions, absent groups and the rest: read through, not known.
        while (!done() && peek() != ':' && peek() != ')' && peek() != '(') ++at_;
        if (peek() == ':') ++at_;
        closed(alternation());
        return unknown();
    }

    Info closed(Info inner) {
        if (peek() != ')') {
            failed_ = true;
            return unknown();
        }
        ++at_;
        return inner;
    }

    Info escape() {
        ++at_;  // backslash
        if (done()) {
            failed_ = true;
            return unknown();
        }
        const char c = p_[at_++];
        Info out;
        if (int single = -1; common_escape(c, out.bytes, single)) return out;
        if (c == 'b' || c == 'B' || c == 'A' || c == 'z' || c == 'Z' || c == 'G') return zero_width();
        if (c == 'p' && letter_property()) {
            add_letters(out.bytes);
            return out;
        }
        if (is_ascii_letter_or_digit(c)) {
            // References, calls, properties, code points and the rest.
            skip_argument();
            return unknown();
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            --at_;
            return literal();
        }
        out.bytes.set(static_cast<unsigned char>(c));
        return out;
    }

    // [...]: the bytes of its members, or for [^...] those of what is not one;
    // a nested class, or one with members this reading does not know, is not known.
    Info char_class() {
        ++at_;  // [
        const bool negated = peek() == '^';
        if (negated) ++at_;
        bool known = true;
        Info out;
        bool first = true;
        int previous = -1;  // the last single ASCII member, for a range
        while (!done() && (peek() != ']' || first)) {
            first = false;
            const char c = peek();
            if (c == '[') {
                if (starts("[:")) {
                    const std::size_t close = p_.find(":]", at_ + 2);
                    if (close == std::string_view::npos) {
                        failed_ = true;
                        return unknown();
                    }
                    known = posix(p_.substr(at_ + 2, close - at_ - 2), out.bytes) && known;
                    at_ = close + 2;
                } else {
                    known = false;  // a nested class
                    skip_class();
                }
                previous = -1;
                continue;
            }
            if (c == '&' && peek(1) == '&') {
                known = false;
                at_ += 2;
                continue;
            }
            if (c == '-' && previous >= 0 && peek(1) != ']' && peek(1) != '\0') {
                ++at_;
                int to = -1;
                if (peek() == '\\') {
                    ++at_;
                    const char e = peek();
                    ++at_;
                    if (!is_ascii_letter_or_digit(e) && static_cast<unsigned char>(e) < 0x80)
                        to = static_cast<unsigned char>(e);
                } else if (static_cast<unsigned char>(peek()) < 0x80) {
                    to = static_cast<unsigned char>(p_[at_++]);
                } else {
                    ++at_;
                }
                if (to < 0) known = false;
                else if (to >= previous)
                    add_range(out.bytes, static_cast<unsigned>(previous), static_cast<unsigned>(to));
                previous = -1;
                continue;
            }
            if (c == '\\') {
                ++at_;
                const char e = peek();
                ++at_;
                previous = -1;
                if (e == 'p') {
                    if (letter_property()) add_letters(out.bytes);
                    else known = false;
                    continue;
                }
                if (common_escape(e, out.bytes, previous)) continue;
                if (is_ascii_letter_or_digit(e) || static_cast<unsigned char>(e) >= 0x80) {
                    known = false;
                    if (peek() == '{') skip_argument();  // in a class only \p{...} and \x{...} take one
                } else {
                    out.bytes.set(static_cast<unsigned char>(e));
                    previous = static_cast<unsigned char>(e);
                }
                continue;
            }
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                add_non_ascii(out.bytes);
                previous = -1;
            } else {
                out.bytes.set(byte);
                previous = byte;
            }
            ++at_;
        }
        if (peek() != ']') {
            failed_ = true;
            return unknown();
        }
        ++at_;
        if (!known) return unknown();
        if (negated) {
            // Any character but the members: the ASCII ones not named, and any
            // multibyte one (only some of those can be members).
            Bytes ascii;
            add_range(ascii, 0, 0x7f);
            out.bytes = (~out.bytes & ascii);
            add_non_ascii(out.bytes);
        }
        return out;
    }

    // After \p: a property of letters only ({upper}, {lower}, {alpha}, {L}, ...), read whole.
    bool letter_property() {
        static constexpr std::string_view kLetters[] = {"{upper}", "{lower}", "{alpha}", "{L}",     "{Lu}",
                                                        "{Ll}",    "{Upper}", "{Lower}", "{Alpha}", "{Letter}"};
        for (std::string_view name : kLetters)
            if (starts(name)) {
                at_ += name.size();
                return true;
            }
        return false;
    }

    // The argument an escape may take: {...} (\p, \x), <...> or '...' (\k, \g).
    void skip_argument() {
        const char open = peek();
        if (open != '{' && open != '<' && open != '\'') return;
        const std::size_t close = p_.find(open == '{' ? '}' : open == '<' ? '>' : '\'', at_ + 1);
        at_ = close == std::string_view::npos ? p_.size() : close + 1;
    }

    void skip_class() {
        int depth = 0;
        while (!done()) {
            const char c = p_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '[') {
                ++depth;
            } else if (c == ']' && --depth == 0) {
                return;
            }
        }
    }

    static bool posix(std::string_view name, Bytes& bytes) {
        if (name == "alpha" || name == "upper" || name == "lower") add_letters(bytes);
        else if (name == "alnum") {
            add_letters(bytes);
            add_digits(bytes);
        } else if (name == "digit") add_digits(bytes);
        else if (name == "space") add_spaces(bytes);
        else if (name == "xdigit") add_hex(bytes);
        else if (name == "word") add_word(bytes);
        else if (name == "blank") {
            bytes.set(' ');
            bytes.set('\t');
            add_non_ascii(bytes);
        } else if (name == "punct") {
            for (unsigned b = 0x21; b < 0x7f; ++b)
                if (!is_ascii_letter_or_digit(static_cast<char>(b))) bytes.set(b);
            add_non_ascii(bytes);
        } else return false;
        return true;
    }
};

}  // namespace

FirstBytes first_bytes(std::string_view pattern) { return Reader(pattern).read(); }

}  // namespace syntax::highlight
