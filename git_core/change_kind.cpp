#include "git_core/change_kind.hpp"

#include "text/json_text.hpp"

#include <fmt/format.h>

namespace git_core {

namespace {

std::optional<ChangeKind> kind_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kChangeKindNames); ++i)
        if (kChangeKindNames[i] == name) return static_cast<ChangeKind>(i);
    return std::nullopt;
}

std::string unknown_variant(std::string_view name) {
    std::string expected;
    for (std::size_t i = 0; i < std::size(kChangeKindNames); ++i) {
        if (i > 0) expected += ", ";
        expected += fmt::format("`{}`", kChangeKindNames[i]);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", name, expected);
}

std::string what_it_is(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "unit value";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        case nlohmann::json::value_t::string: return fmt::format("string {}", v.dump());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "value";
    }
}

}  // namespace

std::string_view change_kind_name(ChangeKind kind) { return kChangeKindNames[static_cast<std::size_t>(kind)]; }

void serialize(ChangeKind kind, std::string& out) { text::json_text::string(out, change_kind_name(kind)); }

std::expected<ChangeKind, std::string> deserialize_change_kind(const nlohmann::json& value) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (auto kind = kind_named(name)) return *kind;
        return std::unexpected(unknown_variant(name));
    }
    if (value.is_object()) {
        if (value.size() != 1)
            return std::unexpected(fmt::format("invalid value: {}, expected map with a single key", what_it_is(value)));
        auto member = value.begin();
        const std::string& name = member.key();
        const nlohmann::json& inner = member.value();
        auto kind = kind_named(name);
        if (!kind) return std::unexpected(unknown_variant(name));
        if (!inner.is_null())
            return std::unexpected(fmt::format("invalid type: {}, expected unit variant", what_it_is(inner)));
        return *kind;
    }
    return std::unexpected(fmt::format("invalid type: {}, expected string or map", what_it_is(value)));
}

nlohmann::ordered_json change_kind_json(std::optional<ChangeKind> kind) {
    if (!kind) return nullptr;
    return std::string(change_kind_name(*kind));
}

}  // namespace git_core
