/*
 * Builds a PatchTarget or a PatchSelection from JSON and stops at the first error. Records go
 * through Fields, which needs its calls in order: shape, one read for each key by its position,
 * then finish. The record readers nest, a selection reading its hunks and a hunk its lines, and an
 * error inside comes out through every level unchanged. Enumerations are looked up in a table of
 * names and the position found is cast to the enumeration, so each table must keep the order of
 * its enumerators.
 */
#include "app/commands/staging_args.hpp"

#include <fmt/format.h>

#include <array>

namespace app::commands {

namespace {

using nlohmann::json;
namespace st = git_core::staging;

// Searches the names in turn and casts the position of the match; an unknown name gives nullopt
// and leaves the wording of the error to the caller.
std::optional<git_core::ChangeKind> kind_named(std::string_view name) {
    for (std::size_t i = 0; i < std::size(git_core::kChangeKindNames); ++i)
        if (git_core::kChangeKindNames[i] == name) return static_cast<git_core::ChangeKind>(i);
    return std::nullopt;
}

// What a value is, as the change kind's reader names it (null is the unit value).
std::string what_it_is(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "unit value";
        case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        // Kept apart from the signed case: 18446744073709551615 fits a uint64_t but not an int64_t
        // and would be printed wrongly there.
        case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        // dump() supplies the quotes and escapes, so the text x is shown as string "x".
        case json::value_t::string: return fmt::format("string {}", v.dump());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

// In the order of git_core::LineKind, since read_line_kind casts the position: "added" becomes the
// enumerator with value 1.
constexpr std::array<std::string_view, 3> kLineKinds = {"context", "added", "removed"};

// A unit-only enumeration: "name" or {"name": null}; answers the position.
Read<std::size_t> unit_variant(const json& v, std::span<const std::string_view> names) {
    if (v.is_string()) return read::variant(v, names);
    // null is the unit value to the enumeration reader (as for ChangeKind).
    if (v.is_null()) return std::unexpected(std::string("invalid type: unit value, expected string or map"));
    if (!v.is_object()) return std::unexpected(read::invalid_type(v, "string or map"));
    // Refuses {} as well as an object with two or more names, so begin() below always has a member
    // to point to.
    if (v.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    auto member = v.begin();
    // The key is wrapped as a JSON string so that both spellings share one lookup and one error
    // text. The name is tested before its value: an unknown name with a wrong value is reported as
    // an unknown name.
    auto index = read::variant(json(member.key()), names);
    if (!index) return index;
    // {"added": null} gives 1, while {"added": 3} is refused because these variants carry no data.
    if (!member.value().is_null()) return std::unexpected(read::invalid_type(member.value(), "unit variant"));
    return index;
}

// The fields of one record by position. Objects report a missing field only
// after every present field has been read, arrays a short length when the
// first absent element is reached.
class Fields {
public:
    template <std::size_t N>
    Fields(const json& v, std::string_view name, const std::array<std::string_view, N>& keys)
        : v_(v), name_(name), keys_(keys.begin(), keys.end()) {}

    // To be called before any read, which takes whatever is not an array for an object and would
    // report a string as a record with missing fields.
    Read<void> shape() const {
        if (v_.is_object() || v_.is_array()) return {};
        return std::unexpected(read::invalid_type(v_, fmt::format("struct {}", name_)));
    }

    template <class T, class F>
    Read<void> read(std::size_t i, F&& reader, T& out) {
        const json* value = nullptr;
        if (v_.is_array()) {
            // A short array fails at once: with 3 elements for a SelectedHunk, the read at
            // position 3 gives "invalid length 3, expected struct SelectedHunk with 5 elements".
            if (i >= v_.size())
                return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", v_.size(),
                                                   name_, keys_.size()));
            value = &v_[i];
        } else {
            auto it = v_.find(std::string(keys_[i]));
            if (it == v_.end()) {
                // Notes just the first absent key and reports success with `out` untouched. A hunk
                // lacking oldLines but holding a malformed `lines` therefore fails on `lines`.
                // Skipping finish would let a default value pass as if it had been sent.
                if (!missing_) missing_ = keys_[i];
                return {};
            }
            value = &*it;
        }
        auto r = reader(*value);
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(std::move(*r));
        return {};
    }

    // The last step of every record reader. It turns a noted absent key into an error and refuses
    // arrays that are too long: 5 elements for a SelectedLine give "invalid length 5, expected
    // fewer elements in array".
    Read<void> finish() const {
        if (missing_) return std::unexpected(read::missing_field(*missing_));
        if (v_.is_array() && v_.size() > keys_.size())
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v_.size()));
        return {};
    }

private:
    // A reference, so the JSON value has to outlive this object. The names and keys are views too
    // and rest on literals in the readers below.
    const json& v_;
    std::string_view name_;
    std::vector<std::string_view> keys_;
    std::optional<std::string_view> missing_;
};

Read<git_core::LineKind> read_line_kind(const json& v) {
    auto i = unit_variant(v, kLineKinds);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<git_core::LineKind>(*i);
}

// Returns from the reader that uses it when a step fails. The `if` keeps ok_ in its own scope, so
// the macro can be used many times in one function.
#define TRY_FIELD(expr) \
    if (auto ok_ = (expr); !ok_) return std::unexpected(std::move(ok_.error()))

Read<st::SelectedLine> read_selected_line(const json& v) {
    static constexpr std::array<std::string_view, 4> kKeys = {"kind", "text", "noNewline", "selected"};
    Fields f(v, "SelectedLine", kKeys);
    TRY_FIELD(f.shape());
    st::SelectedLine line;
    // The number is the position in kKeys and also the element index of the array form, so
    // ["added", "x", false, true] reads as an added, selected line "x". Changing the order of the
    // keys changes what arrays mean.
    TRY_FIELD(f.read(0, read_line_kind, line.kind));
    TRY_FIELD(f.read(1, read::string, line.text));
    TRY_FIELD(f.read(2, read::boolean, line.no_newline));
    TRY_FIELD(f.read(3, read::boolean, line.selected));
    TRY_FIELD(f.finish());
    return line;
}

Read<st::SelectedHunk> read_selected_hunk(const json& v) {
    static constexpr std::array<std::string_view, 5> kKeys = {"oldStart", "oldLines", "newStart", "newLines", "lines"};
    Fields f(v, "SelectedHunk", kKeys);
    TRY_FIELD(f.shape());
    st::SelectedHunk hunk;
    TRY_FIELD(f.read(0, read::u32, hunk.old_start));
    TRY_FIELD(f.read(1, read::u32, hunk.old_lines));
    TRY_FIELD(f.read(2, read::u32, hunk.new_start));
    TRY_FIELD(f.read(3, read::u32, hunk.new_lines));
    // Binds the element reader, as Fields::read calls its reader with the JSON value alone.
    auto lines = [](const json& x) { return read::list<st::SelectedLine>(x, read_selected_line); };
    TRY_FIELD(f.read(4, lines, hunk.lines));
    TRY_FIELD(f.finish());
    return hunk;
}

}  // namespace

// Accepts the same two spellings as unit_variant but words its errors through what_it_is, which
// includes the value: 7 gives "invalid type: integer `7`, expected string or map".
Read<git_core::ChangeKind> read_change_kind(const json& value) {
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        if (auto kind = kind_named(name)) return *kind;
        return std::unexpected(read::unknown_variant(name, git_core::kChangeKindNames));
    }
    if (value.is_object()) {
        if (value.size() != 1)
            return std::unexpected(fmt::format("invalid value: {}, expected map with a single key", what_it_is(value)));
        auto member = value.begin();
        const std::string& name = member.key();
        const json& inner = member.value();
        auto kind = kind_named(name);
        // The name is judged before the value beside it, as in unit_variant.
        if (!kind) return std::unexpected(read::unknown_variant(name, git_core::kChangeKindNames));
        if (!inner.is_null())
            return std::unexpected(fmt::format("invalid type: {}, expected unit variant", what_it_is(inner)));
        return *kind;
    }
    return std::unexpected(fmt::format("invalid type: {}, expected string or map", what_it_is(value)));
}

Read<st::PatchTarget> read_patch_target(const json& v) {
    auto i = unit_variant(v, st::kPatchTargetNames);
    if (!i) return std::unexpected(std::move(i.error()));
    return static_cast<st::PatchTarget>(*i);
}

// The outermost record. A selection is returned after finish has passed, so a caller never gets
// one with a required field left at its default.
Read<st::PatchSelection> read_patch_selection(const json& v) {
    static constexpr std::array<std::string_view, 4> kKeys = {"path", "status", "lossy", "hunks"};
    Fields f(v, "PatchSelection", kKeys);
    TRY_FIELD(f.shape());
    st::PatchSelection selection;
    TRY_FIELD(f.read(0, read::string, selection.path));
    TRY_FIELD(f.read(1, read_change_kind, selection.status));
    TRY_FIELD(f.read(2, read::boolean, selection.lossy));
    auto hunks = [](const json& x) { return read::list<st::SelectedHunk>(x, read_selected_hunk); };
    TRY_FIELD(f.read(3, hunks, selection.hunks));
    TRY_FIELD(f.finish());
    return selection;
}

#undef TRY_FIELD

}  // namespace app::commands
