// Target-prefix filter and its text form.
#include "platform/log_subscriber.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace platform::log {

namespace {

// Indexed by the numeric value of Level, in both directions: parse_level() casts an index to a
// Level and level_name() looks one up. The order must stay that of the enum.
constexpr std::array<std::string_view, 6> kLevelNames = {"off", "error", "warn", "info", "debug", "trace"};

// Ignores case and accepts `warning` as a second spelling: `WARN` matches index 2 and `Warning`
// takes the extra test, both giving Level::warn.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t i = 0; i < kLevelNames.size(); ++i)
        if (lower == kLevelNames[i]) return static_cast<Level>(i);
    if (lower == "warning") return Level::warn;
    return std::nullopt;
}

// Targets are module paths: letters, digits, '_', ':', '-', '.'.
bool valid_target(std::string_view target) {
    return !target.empty() && std::ranges::all_of(target, [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
    });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::expected<Directive, std::string> parse_directive(std::string_view piece) {
    auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
        // Levels are tried before targets, so a bare `debug` sets the level for everything and
        // cannot name a target called debug. Such a target needs the `debug=level` form.
        if (auto level = parse_level(piece)) return Directive{"", *level};
        if (valid_target(piece)) return Directive{std::string(piece), Level::trace};
        if (piece.find_first_of("[{") != std::string_view::npos)
            return std::unexpected(fmt::format("`{}`: span and field conditions are not supported", piece));
        return std::unexpected(fmt::format("`{}`: not a level or a target", piece));
    }
    std::string_view target = trim(piece.substr(0, eq));
    std::string_view level_text = trim(piece.substr(eq + 1));
    // The split is at the first `=`, so any further one ends up in the level text: `a=b=info`
    // leaves `b=info` here.
    if (level_text.find('=') != std::string_view::npos)
        return std::unexpected(fmt::format("`{}`: more than one `=`", piece));
    if (target.empty()) return std::unexpected(fmt::format("`{}`: no target before `=`", piece));
    if (!valid_target(target)) {
        if (target.find_first_of("[{") != std::string_view::npos)
            return std::unexpected(fmt::format("`{}`: span and field conditions are not supported", piece));
        return std::unexpected(fmt::format("`{}`: invalid target `{}`", piece, target));
    }
    auto level = parse_level(level_text);
    if (!level) return std::unexpected(fmt::format("`{}`: unknown level `{}`", piece, level_text));
    return Directive{std::string(target), *level};
}

}  // namespace

std::string_view level_name(Level level) { return kLevelNames[static_cast<std::size_t>(level)]; }

// The later directive wins but keeps the earlier one's place: `a=info,a=debug` leaves a single
// entry at debug.
void Filter::add(Directive d) {
    auto same = std::ranges::find(directives_, d.target, &Directive::target);
    if (same != directives_.end()) *same = std::move(d);
    else directives_.push_back(std::move(d));
}

// Matching is by plain text prefix, not by module: `net` also covers `network`. With
// `info,net=warn`, an info event for `net::http` is decided by the longer `net`, and since info
// (3) is above warn (2) it is dropped. Two covering directives cannot have the same length,
// because add() keeps targets distinct.
bool Filter::allows(std::string_view target, Level level) const {
    if (level == Level::off) return false;
    const Directive* best = nullptr;
    for (const auto& d : directives_)
        if (target.starts_with(d.target) && (!best || d.target.size() > best->target.size())) best = &d;
    return best && level <= best->level;
}

// Answers off for a filter with no directives.
Level Filter::max_level() const {
    Level most = Level::off;
    for (const auto& d : directives_) most = std::max(most, d.level);
    return most;
}

// An empty value, or one of only commas and blanks, gives a filter without directives, which lets
// nothing through.
std::expected<Filter, std::string> parse_filter(std::string_view value) {
    Filter filter;
    std::size_t start = 0;
    // After a trailing comma `start` equals the size; substr() accepts that and yields an empty
    // piece, which is skipped.
    while (start <= value.size()) {
        auto comma = value.find(',', start);
        auto end = comma == std::string_view::npos ? value.size() : comma;
        std::string_view piece = trim(value.substr(start, end - start));
        if (!piece.empty()) {
            auto d = parse_directive(piece);
            if (!d) return std::unexpected(d.error());
            filter.add(std::move(*d));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return filter;
}

}  // namespace platform::log
