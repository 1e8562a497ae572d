/*
 * Turns JSON values into typed C++ values, or into a sentence that says why they do not fit. The
 * functions in `read` look at one value and know nothing of its key. Args finds the value by key,
 * hands it to such a reader and wraps a failure with the key and the command's name. Record does a
 * like lookup in a nested object but passes the reason on unwrapped, so the Args read around it
 * adds the one prefix.
 */
#include "app/args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace app {

namespace read {

namespace {

std::string float_text(double d) {
    // A whole number below 1e16 keeps one decimal, so 3.0 shows as `3.0` and cannot be mistaken
    // for an integer in the message; 2.5 takes the plain form.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
    return fmt::format("{}", d);
}

// What the value is, as a reason names it.
std::string unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
        // dump keeps the quotes and JSON escapes, so a quote or line break in the value stays
        // readable within the message.
        case Json::value_t::string: return fmt::format("string {}", v.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

// A number of the wrong size or sign is an "invalid value", anything but an integer an "invalid
// type". For u32, 4294967296 and -1 fail the first way; 1.0 fails the second way, although it is
// whole.
template <class T>
Read<T> integer(const Json& v, std::string_view type_name) {
    // Must come first: is_number_integer is also true for unsigned values, and one above the int64
    // maximum would turn negative when read as signed.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        } else {
            // The sign is tested before the cast, since -1 cast to 64 unsigned bits becomes the
            // largest value and would pass for u64.
            if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        }
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
    }
    return std::unexpected(invalid_type(v, type_name));
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string unknown_variant(std::string_view value, std::span<const std::string_view> variants) {
    std::string list;
    for (auto name : variants) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", name);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", value, list);
}

Read<std::string> string(const Json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.get<std::string>();
}

Read<bool> boolean(const Json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
    return v.get<bool>();
}

Read<std::uint32_t> u32(const Json& v) { return integer<std::uint32_t>(v, "u32"); }
Read<std::uint64_t> u64(const Json& v) { return integer<std::uint64_t>(v, "u64"); }
Read<std::int64_t> i64(const Json& v) { return integer<std::int64_t>(v, "i64"); }
Read<std::size_t> usize(const Json& v) { return integer<std::size_t>(v, "usize"); }

// Integers are accepted too, so 7 reads as 7.0; beyond 2^53 the conversion may round.
Read<double> f64(const Json& v) {
    if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
    return v.get<double>();
}

Read<std::vector<std::string>> strings(const Json& v) { return list<std::string>(v, string); }

// The answer is an index into `variants`, so callers depend on the order of their list. Names must
// match exactly, letter case included.
Read<std::size_t> variant(const Json& v, std::span<const std::string_view> variants) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "variant identifier"));
    const auto& text = v.get_ref<const std::string&>();
    std::size_t i = 0;
    for (auto name : variants) {
        if (name == text) return i;
        ++i;
    }
    return std::unexpected(unknown_variant(text, variants));
}

// Only a reference to the value is kept, so the value must outlive the record; the name is copied.
Record::Record(const Json& value, std::string_view struct_name) : value_(value), name_(struct_name) {}

// Ask this before reading fields: find treats a non-object as having no keys, so field would
// report a missing field instead.
std::optional<std::string> Record::not_an_object() const {
    if (value_.is_object()) return std::nullopt;
    return invalid_type(value_, fmt::format("struct {}", name_));
}

const Json* Record::find(std::string_view key) const {
    if (!value_.is_object()) return nullptr;
    auto it = value_.find(key);
    return it == value_.end() ? nullptr : &*it;
}

}  // namespace read

Args::Args(std::string command, nlohmann::json object) : command_(std::move(command)), object_(std::move(object)) {}

// The pointer leads into object_ and is good only while this Args lives. If object_ is no JSON
// object, each key counts as absent.
const nlohmann::json* Args::find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

// Chosen over the template overload when a command has no arguments of its own. If both keys are
// bad, `repo` is the one reported.
ArgResult<CommonArgs> Args::common() const {
    auto repo = string("repo");
    if (!repo) return std::unexpected(std::move(repo.error()));
    auto op_id = string("opId");
    if (!op_id) return std::unexpected(std::move(op_id.error()));
    return CommonArgs{std::move(*repo), std::move(*op_id)};
}

ArgError Args::invalid(std::string_view key, std::string_view reason) const {
    return {fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason)};
}

// The command appears twice in the text: "invalid args `repo` for command `switch`: command switch
// missing required key repo".
ArgError Args::missing(std::string_view key) const {
    return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

}  // namespace app
