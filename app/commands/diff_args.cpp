/*
 * Turns the JSON of a diff command's arguments into a DiffTarget and DiffOptions, or into an error
 * text for the first problem met. An object is read by member name and an array by position, and
 * both shapes end in the same structs. For a target, the kind is read first and decides which
 * members are then looked up through Members. The readers check shape and type; the check for
 * control characters is a separate step, validate_diff_target, which works on a target already
 * read.
 */
#include "app/commands/diff_args.hpp"

#include <fmt/format.h>

#include <array>

namespace app::commands {

namespace diff = git_core::diff;
using nlohmann::json;

namespace {

// The position of a name here is also the case number in read_diff_target and the index into
// kVariantNames and kCounts, so adding or moving a kind means changing all four together.
constexpr std::array<std::string_view, 5> kKinds = {"commit", "commits", "range", "working-tree", "index"};
// read_base relies on this order: 0 and 1 carry no data, 2 carries a revision.
constexpr std::array<std::string_view, 3> kBases = {"head", "index", "revision"};
constexpr std::array<std::string_view, 5> kVariantNames = {"Commit", "Commits", "Range", "WorkingTree", "Index"};

std::string too_few(std::size_t given, std::string_view what, std::size_t wanted) {
    return fmt::format("invalid length {}, expected {} with {} element{}", given, what, wanted, wanted == 1 ? "" : "s");
}

// Takes the revision from ["main"] or {"rev": "main"}. Elements after the first, and members other
// than rev, are ignored.
Read<diff::WorkingTreeBase> read_revision_base(const json& v) {
    constexpr std::string_view kWhat = "struct variant WorkingTreeBase::Revision";
    if (v.is_array()) {
        if (v.empty()) return std::unexpected(too_few(0, kWhat, 1));
        auto rev = read::string(v[0]);
        if (!rev) return std::unexpected(rev.error());
        return diff::BaseRevision{*rev};
    }
    if (!v.is_object()) return std::unexpected(read::invalid_type(v, kWhat));
    auto it = v.find("rev");
    if (it == v.end()) return std::unexpected(read::missing_field("rev"));
    auto rev = read::string(*it);
    if (!rev) return std::unexpected(rev.error());
    return diff::BaseRevision{*rev};
}

// A base is either a bare name such as "head", or an object whose single key is the name, such as
// {"index": null} or {"revision": {"rev": "main"}}.
Read<diff::WorkingTreeBase> read_base(const json& v) {
    auto unit = [](std::size_t i) -> diff::WorkingTreeBase {
        if (i == 0) return diff::BaseHead{};
        return diff::BaseIndex{};
    };
    if (v.is_string()) {
        auto i = read::variant(v, std::span<const std::string_view>(kBases));
        if (!i) return std::unexpected(i.error());
        // A bare "revision" is a known name but brings no rev. Without this line unit would turn
        // it into BaseIndex.
        if (*i == 2) return std::unexpected(read::invalid_type(v, "struct variant WorkingTreeBase::Revision"));
        return unit(*i);
    }
    if (!v.is_object()) return std::unexpected(read::invalid_type(v, "string or map"));
    // This refuses the empty object too, so begin() below has a member to point at.
    if (v.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    auto member = v.begin();
    const std::string& name = member.key();
    const json& inner = member.value();
    // The key is wrapped in a json string so that it passes through the same name reader as the
    // bare form.
    auto i = read::variant(json(name), std::span<const std::string_view>(kBases));
    if (!i) return std::unexpected(i.error());
    if (*i == 2) return read_revision_base(inner);
    // These two bases have nothing to carry: null and {} are accepted, while {"head": 1} or
    // {"head": []} is an error.
    if (!inner.is_null() && !(inner.is_object() && inner.empty()))
        return std::unexpected(read::invalid_type(inner, "unit variant"));
    return unit(*i);
}

// The members of a variant, by name or by position after the kind.
class Members {
public:
    // Keeps a reference, so the json must outlive this object. It has to be an object or a
    // non-empty array, as read_diff_target makes sure beforehand; on an empty array the size() - 1
    // in get would wrap around.
    Members(const json& v, std::size_t kind_index) : v_(v), kind_(kind_index) {}
    Read<json> get(std::string_view key, std::size_t position) const {
        if (v_.is_array()) {
            // Element 0 is the kind, so member `position` sits at position + 1. For ["range",
            // "a"], from is found at 1, but to needs a size of 3 and the size is 2: the error
            // reports length 1 where 3 elements were expected, the kind being left out of both
            // numbers.
            if (v_.size() < position + 2) {
                // How many members follow the kind, in the order of kKinds. The 0 stands for
                // index, for which no member is asked.
                static constexpr std::array<std::size_t, 5> kCounts = {1, 2, 3, 1, 0};
                return std::unexpected(too_few(
                    v_.size() - 1, fmt::format("struct variant DiffTarget::{}", kVariantNames[kind_]), kCounts[kind_]));
            }
            return v_[position + 1];
        }
        auto it = v_.find(key);
        if (it == v_.end()) return std::unexpected(read::missing_field(key));
        return *it;
    }
    Read<std::string> text(std::string_view key, std::size_t position) const {
        auto m = get(key, position);
        if (!m) return std::unexpected(m.error());
        return read::string(*m);
    }

private:
    const json& v_;
    std::size_t kind_;
};

}  // namespace

Read<diff::DiffTarget> read_diff_target(const json& v) {
    const json* kind = nullptr;
    if (v.is_object()) {
        auto it = v.find("kind");
        if (it == v.end()) return std::unexpected(read::missing_field("kind"));
        kind = &*it;
    } else if (v.is_array()) {
        if (v.empty())
            return std::unexpected(std::string("invalid length 0, expected internally tagged enum DiffTarget"));
        kind = &v[0];
    } else {
        return std::unexpected(read::invalid_type(v, "internally tagged enum DiffTarget"));
    }
    auto index = read::variant(*kind, std::span<const std::string_view>(kKinds));
    if (!index) return std::unexpected(index.error());
    Members m(v, *index);
    // Members are read in the order of the array form and the first failure returns, so a range
    // lacking both from and to reports from.
    switch (*index) {
        case 0: {
            auto hash = m.text("hash", 0);
            if (!hash) return std::unexpected(hash.error());
            return diff::CommitTarget{*hash};
        }
        case 1: {
            auto from = m.text("from", 0);
            if (!from) return std::unexpected(from.error());
            auto to = m.text("to", 1);
            if (!to) return std::unexpected(to.error());
            return diff::CommitsTarget{*from, *to};
        }
        case 2: {
            auto from = m.text("from", 0);
            if (!from) return std::unexpected(from.error());
            auto to = m.text("to", 1);
            if (!to) return std::unexpected(to.error());
            auto three = m.get("threeDot", 2);
            if (!three) return std::unexpected(three.error());
            auto flag = read::boolean(*three);
            if (!flag) return std::unexpected(flag.error());
            return diff::RangeTarget{*from, *to, *flag};
        }
        case 3: {
            auto base = m.get("base", 0);
            if (!base) return std::unexpected(base.error());
            auto b = read_base(*base);
            if (!b) return std::unexpected(b.error());
            return diff::WorkingTreeTarget{*b};
        }
        // What remains is 4, index. It has no members, and anything given beside the kind is not
        // looked at.
        default: return diff::IndexTarget{};
    }
}

Read<diff::DiffOptions> read_diff_options(const json& v) {
    auto u8 = [](const json& x) -> Read<std::uint8_t> {
        // A floating-point number is refused even when its value is whole, such as 50.0.
        if (!x.is_number_integer()) return std::unexpected(read::invalid_type(x, "u8"));
        // Unsigned values are read as such so that the error shows the number given:
        // 18446744073709551615 taken as int64_t would be reported as -1.
        if (x.is_number_unsigned()) {
            auto n = x.get<std::uint64_t>();
            if (n <= 255) return static_cast<std::uint8_t>(n);
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", n));
        }
        auto n = x.get<std::int64_t>();
        if (n >= 0 && n <= 255) return static_cast<std::uint8_t>(n);
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected u8", n));
    };
    diff::DiffOptions o;
    if (v.is_array()) {
        // The fifth element, ignoreWhitespace, may be left out, so four are enough. The array form
        // has no place for hunks.
        if (v.size() < 4 || v.size() > 5)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct DiffOptions with 5 elements", v.size()));
        auto renames = read::boolean(v[0]);
        if (!renames) return std::unexpected(renames.error());
        auto similarity = u8(v[1]);
        if (!similarity) return std::unexpected(similarity.error());
        auto context = read::u32(v[2]);
        if (!context) return std::unexpected(context.error());
        auto intra = read::boolean(v[3]);
        if (!intra) return std::unexpected(intra.error());
        // The values are matched by position, so this list depends on the member order of
        // DiffOptions. The false holds unless a fifth element replaces it.
        o = {*renames, *similarity, *context, *intra, false};
        if (v.size() == 5) {
            auto ws = read::boolean(v[4]);
            if (!ws) return std::unexpected(ws.error());
            o.ignore_whitespace = *ws;
        }
        return o;
    }
    if (!v.is_object()) return std::unexpected(read::invalid_type(v, "struct DiffOptions"));
    // Types first, in the object's order; then the first missing field.
    for (const auto& [key, value] : v.items()) {
        // nlohmann::json keeps object keys sorted, so when context and similarity both have a
        // wrong type, context is the one reported. Keys not named here are skipped.
        if (key == "renames") {
            auto r = read::boolean(value);
            if (!r) return std::unexpected(r.error());
            o.renames = *r;
        } else if (key == "similarity") {
            auto r = u8(value);
            if (!r) return std::unexpected(r.error());
            o.similarity = *r;
        } else if (key == "context") {
            auto r = read::u32(value);
            if (!r) return std::unexpected(r.error());
            o.context = *r;
        } else if (key == "intraLine") {
            auto r = read::boolean(value);
            if (!r) return std::unexpected(r.error());
            o.intra_line = *r;
        } else if (key == "ignoreWhitespace") {
            auto r = read::boolean(value);
            if (!r) return std::unexpected(r.error());
            o.ignore_whitespace = *r;
        } else if (key == "hunks") {
            auto r = read::boolean(value);
            if (!r) return std::unexpected(r.error());
            o.hunks = *r;
        }
    }
    // Runs after the type checks, so a wrong type is reported ahead of a missing field. The order
    // of this list decides which missing field is named.
    for (std::string_view key : {"renames", "similarity", "context", "intraLine"})
        if (!v.contains(key)) return std::unexpected(read::missing_field(key));
    // An absent ignoreWhitespace means false, whatever default the struct has; an absent hunks
    // keeps the struct's default.
    if (!v.contains("ignoreWhitespace")) o.ignore_whitespace = false;
    return o;
}

Check validate_diff_target(const diff::DiffTarget& target) {
    if (auto t = std::get_if<diff::CommitTarget>(&target)) return validate_no_control("target.hash", t->hash);
    // Shared by the two targets that have a pair of revisions; from is checked first, and to only
    // if from passes.
    auto from_to = [](const std::string& from, const std::string& to) -> Check {
        if (auto ok = validate_no_control("target.from", from); !ok) return ok;
        return validate_no_control("target.to", to);
    };
    if (auto t = std::get_if<diff::CommitsTarget>(&target)) return from_to(t->from, t->to);
    if (auto t = std::get_if<diff::RangeTarget>(&target)) return from_to(t->from, t->to);
    if (auto t = std::get_if<diff::WorkingTreeTarget>(&target))
        if (auto base = std::get_if<diff::BaseRevision>(&t->base))
            return validate_no_control("target.base.revision.rev", base->rev);
    // Reached by an index target and by a working tree compared with head or index, none of which
    // carries text.
    return {};
}

}  // namespace app::commands
