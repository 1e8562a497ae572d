// The argument reader: typed reads of a command's named arguments out of the
// request's JSON object. A failure is the shell's plain-text rejection
// "invalid args `{key}` for command `{name}`: {reason}". Keys that no read asks
// for are ignored.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace app {

// Why a JSON value does not read as the wanted type.
template <class T>
using Read = std::expected<T, std::string>;

// The rejection text, sent to the page as a plain JSON string.
struct ArgError {
    std::string text;
};

template <class T>
using ArgResult = std::expected<T, ArgError>;

namespace read {

using Json = nlohmann::json;

// "invalid type: {what the value is}, expected {what was wanted}".
std::string invalid_type(const Json& value, std::string_view expected);
std::string missing_field(std::string_view key);
std::string unknown_variant(std::string_view value, std::span<const std::string_view> variants);

Read<std::string> string(const Json& v);
Read<bool> boolean(const Json& v);
Read<std::uint32_t> u32(const Json& v);
Read<std::uint64_t> u64(const Json& v);
Read<std::int64_t> i64(const Json& v);
Read<std::size_t> usize(const Json& v);
Read<double> f64(const Json& v);

// A list whose every element reads with `element`.
template <class T, class F>
Read<std::vector<T>> list(const Json& v, F&& element) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        Read<T> one = element(item);
        if (!one) return std::unexpected(std::move(one.error()));
        out.push_back(std::move(*one));
    }
    return out;
}
Read<std::vector<std::string>> strings(const Json& v);

// null reads as nothing; anything else reads with `inner`.
template <class T, class F>
Read<std::optional<T>> nullable(const Json& v, F&& inner) {
    if (v.is_null()) return std::optional<T>{};
    Read<T> one = inner(v);
    if (!one) return std::unexpected(std::move(one.error()));
    return std::optional<T>(std::move(*one));
}

// A string that must be one of `variants` (a unit-variant enumeration);
// answers the variant's position.
Read<std::size_t> variant(const Json& v, std::span<const std::string_view> variants);
inline Read<std::size_t> variant(const Json& v, std::initializer_list<std::string_view> variants) {
    return variant(v, std::span<const std::string_view>(variants.begin(), variants.size()));
}

// Reads the fields of one record. A value that is no object fails with
// "expected struct {Name}"; a missing required field with "missing field `key`".
class Record {
public:
    Record(const Json& value, std::string_view struct_name);
    // The failure of the object test itself, when the value is no object.
    std::optional<std::string> not_an_object() const;

    template <class T, class F>
    Read<T> field(std::string_view key, F&& reader) const {
        const Json* v = find(key);
        if (!v) return std::unexpected(missing_field(key));
        return reader(*v);
    }
    // Absent: `fallback` (a null value still goes through `reader`).
    template <class T, class F>
    Read<T> field_or(std::string_view key, T fallback, F&& reader) const {
        const Json* v = find(key);
        if (!v) return fallback;
        return reader(*v);
    }
    const Json* find(std::string_view key) const;

private:
    const Json& value_;
    std::string name_;
};

}  // namespace read

// One of a command's own arguments: its key and the reader of its value
// (json -> Read<Value>).
template <class F>
struct Arg {
    std::string_view key;
    F reader;
    using Value = typename std::invoke_result_t<F&, const nlohmann::json&>::value_type;
};
template <class F>
Arg(std::string_view, F) -> Arg<F>;

// The arguments that most commands share: the repository and the id of the
// command's operation.
struct CommonArgs {
    std::string repo;
    std::string op_id;
};

class Args {
public:
    Args(std::string command, nlohmann::json object);

    const std::string& command() const { return command_; }
    const nlohmann::json& raw() const { return object_; }
    // The value under `key`, or nothing when absent.
    const nlohmann::json* find(std::string_view key) const;

    ArgResult<std::string> string(std::string_view key) const { return get<std::string>(key, read::string); }
    ArgResult<bool> boolean(std::string_view key) const { return get<bool>(key, read::boolean); }
    ArgResult<std::uint32_t> u32(std::string_view key) const { return get<std::uint32_t>(key, read::u32); }
    ArgResult<std::uint64_t> u64(std::string_view key) const { return get<std::uint64_t>(key, read::u64); }
    ArgResult<std::int64_t> i64(std::string_view key) const { return get<std::int64_t>(key, read::i64); }
    ArgResult<std::vector<std::string>> strings(std::string_view key) const {
        return get<std::vector<std::string>>(key, read::strings);
    }
    // Absent or null: nothing.
    ArgResult<std::optional<std::string>> optional_string(std::string_view key) const {
        return get_optional<std::string>(key, read::string);
    }
    ArgResult<std::optional<bool>> optional_boolean(std::string_view key) const {
        return get_optional<bool>(key, read::boolean);
    }

    // A required argument read with `reader` (json -> Read<T>).
    template <class T, class F>
    ArgResult<T> get(std::string_view key, F&& reader) const {
        const nlohmann::json* v = find(key);
        if (!v) return std::unexpected(missing(key));
        Read<T> value = reader(*v);
        if (!value) return std::unexpected(invalid(key, value.error()));
        return std::move(*value);
    }
    // An optional argument: absent or null reads as nothing.
    template <class T, class F>
    ArgResult<std::optional<T>> get_optional(std::string_view key, F&& reader) const {
        const nlohmann::json* v = find(key);
        if (!v || v->is_null()) return std::optional<T>{};
        Read<T> value = reader(*v);
        if (!value) return std::unexpected(invalid(key, value.error()));
        return std::optional<T>(std::move(*value));
    }

    // `repo`, the command's own arguments in their order, then `opId`: the
    // rejection is the first of them that fails to read.
    ArgResult<CommonArgs> common() const;
    template <class... F>
    ArgResult<std::tuple<CommonArgs, typename Arg<F>::Value...>> common(Arg<F>... own) const {
        auto repo = string("repo");
        if (!repo) return std::unexpected(std::move(repo.error()));
        std::tuple<ArgResult<typename Arg<F>::Value>...> values{get<typename Arg<F>::Value>(own.key, own.reader)...};
        const ArgError* failed = nullptr;
        std::apply([&](const auto&... value) { (void)((value || (failed = &value.error(), false)) && ...); }, values);
        if (failed) return std::unexpected(*failed);
        auto op_id = string("opId");
        if (!op_id) return std::unexpected(std::move(op_id.error()));
        return std::apply(
            [&](auto&... value) {
                return std::tuple<CommonArgs, typename Arg<F>::Value...>(
                    CommonArgs{std::move(*repo), std::move(*op_id)}, std::move(*value)...);
            },
            values);
    }

    ArgError invalid(std::string_view key, std::string_view reason) const;
    ArgError missing(std::string_view key) const;

private:
    std::string command_;
    nlohmann::json object_;
};

}  // namespace app
