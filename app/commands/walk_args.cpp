/*
 * Reads the JSON arguments of a commit walk into scope, filter and options values, checks scopes
 * and filters, and renders options for the log. Reading and checking are separate steps: the
 * readers settle shape and types, so a caller has to pass the results to validate_scope and
 * validate_filter before starting a walk. Filters and options may come as objects or as arrays in
 * member order, while a scope must be an object.
 */
#include "app/commands/walk_args.hpp"

#include "text/char_class.hpp"
#include "text/log_quote.hpp"
#include "text/utf8.hpp"

#include <fmt/format.h>

namespace app::commands {

namespace {

using nlohmann::json;
namespace gw = git_core::walk;
namespace gf = git_core::filter;

// Reads a record given as an object or as an array of its members in order.
template <class T>
struct Members {
    // Refers to the caller's JSON, and find returns pointers into it, so neither may outlive that
    // value.
    const json& v;
    const char* name;
    // An array's values are matched to names by this order, so moving a key changes which value it
    // gets.
    std::vector<std::string_view> keys;
    std::size_t required;

    // Has to pass before find is used, which treats whatever is no object as an array. An object
    // passes without a look at its keys, so a reader must notice missing ones itself.
    Read<void> shape() const {
        if (v.is_object()) return {};
        if (!v.is_array()) return std::unexpected(read::invalid_type(v, fmt::format("struct {}", name)));
        if (v.size() < required)
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, keys.size()));
        if (v.size() > keys.size())
            return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", v.size()));
        return {};
    }
    // Null means absent, in an object without the key as well as in an array that ends too early:
    // "filter" is position 2 of the options, so an array of two values gives null for it.
    const json* find(std::string_view key) const {
        if (v.is_object()) {
            auto it = v.find(std::string(key));
            return it == v.end() ? nullptr : &*it;
        }
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return i < v.size() ? &v[i] : nullptr;
        return nullptr;
    }
};

// Takes find's result as it comes: an absent member and an explicit null both give an empty
// optional.
Read<std::optional<std::string>> nullable_string(const json* v) {
    if (!v || v->is_null()) return std::optional<std::string>();
    return read::nullable<std::string>(*v, read::string);
}
Read<std::optional<std::int64_t>> nullable_i64(const json* v) {
    if (!v || v->is_null()) return std::optional<std::int64_t>();
    return read::nullable<std::int64_t>(*v, read::i64);
}

}  // namespace

Read<gw::WalkScope> read_walk_scope(const json& v) {
    read::Record record(v, "WalkScope");
    if (auto bad = record.not_an_object()) return std::unexpected(*bad);
    auto kind = record.field<std::size_t>("kind", [](const json& j) {
        // The position in this list picks the case below, so the two must change together: "refs"
        // is 3, and "range", at 4, goes to the default.
        return read::variant(j, {"all", "local", "ref", "refs", "range"});
    });
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
        case 0: return gw::WalkScope(gw::ScopeAll{});
        case 1: return gw::WalkScope(gw::ScopeLocal{});
        case 2: {
            auto name = record.field<std::string>("name", read::string);
            if (!name) return std::unexpected(name.error());
            return gw::WalkScope(gw::ScopeRef{std::move(*name)});
        }
        case 3: {
            auto names = record.field<std::vector<std::string>>("names", read::strings);
            if (!names) return std::unexpected(names.error());
            return gw::WalkScope(gw::ScopeRefs{std::move(*names)});
        }
        default: {
            auto exclude = record.field<std::string>("exclude", read::string);
            if (!exclude) return std::unexpected(exclude.error());
            auto include = record.field<std::string>("include", read::string);
            if (!include) return std::unexpected(include.error());
            return gw::WalkScope(gw::ScopeRange{std::move(*exclude), std::move(*include)});
        }
    }
}

Read<gf::WalkFilter> read_walk_filter(const json& v) {
    // No member is required, so even an empty array or object is a filter, one with nothing set.
    Members<gf::WalkFilter> m{v, "WalkFilter", {"text", "author", "since", "until", "paths"}, 0};
    if (auto ok = m.shape(); !ok) return std::unexpected(ok.error());
    gf::WalkFilter f;
    auto text = nullable_string(m.find("text"));
    // The helpers see only the value, so the member's name is put in front of their error here.
    if (!text) return std::unexpected("text: " + text.error());
    auto author = nullable_string(m.find("author"));
    if (!author) return std::unexpected("author: " + author.error());
    auto since = nullable_i64(m.find("since"));
    if (!since) return std::unexpected("since: " + since.error());
    auto until = nullable_i64(m.find("until"));
    if (!until) return std::unexpected("until: " + until.error());
    f.text = std::move(*text);
    f.author = std::move(*author);
    f.since = *since;
    f.until = *until;
    // Only an absent list skips the read; a null one goes to read::strings like other values.
    if (const json* paths = m.find("paths")) {
        auto list = read::strings(*paths);
        if (!list) return std::unexpected("paths: " + list.error());
        f.paths = std::move(*list);
    }
    return f;
}

Read<WalkOptions> read_walk_options(const json& v) {
    // Two required members let an array of two or three values through; the filter may be left
    // off.
    Members<WalkOptions> m{v, "WalkOptions", {"pageSize", "order", "filter"}, 2};
    if (auto ok = m.shape(); !ok) return std::unexpected(ok.error());
    WalkOptions o;
    const json* page_size = m.find("pageSize");
    if (!page_size) return std::unexpected(read::missing_field("pageSize"));
    auto size = read::u32(*page_size);
    if (!size) return std::unexpected(size.error());
    o.page_size = *size;
    const json* order = m.find("order");
    if (!order) return std::unexpected(read::missing_field("order"));
    auto which = read::variant(*order, {"date-topo", "lazy"});
    if (!which) return std::unexpected(which.error());
    o.order = *which == 0 ? gw::WalkOrder::DateTopo : gw::WalkOrder::Lazy;
    // An absent or null filter leaves the option unset, whereas an empty object sets a filter
    // without conditions.
    if (const json* filter = m.find("filter"); filter && !filter->is_null()) {
        auto f = read_walk_filter(*filter);
        if (!f) return std::unexpected(f.error());
        o.filter = std::move(*f);
    }
    return o;
}

// Paths appear only as a count, and an unset text or author prints the same as an empty one.
std::string options_debug(const WalkOptions& o) {
    std::string filter = "None";
    if (o.filter)
        filter = fmt::format("Some(WalkFilter {{ text: {}, author: {}, since: {}, until: {}, paths: {} }})",
                             o.filter->text.value_or(""), o.filter->author.value_or(""),
                             o.filter->since ? fmt::format("{}", *o.filter->since) : "None",
                             o.filter->until ? fmt::format("{}", *o.filter->until) : "None", o.filter->paths.size());
    return fmt::format("WalkOptions {{ page_size: {}, order: {}, filter: {} }}", o.page_size, gw::order_name(o.order),
                       filter);
}

Check validate_scope(const gw::WalkScope& scope) {
    if (auto refs = std::get_if<gw::ScopeRefs>(&scope)) {
        if (refs->names.size() > kMaxScopeNames)
            return fail(CommandError::invalid_argument("names", fmt::format("more than {} names", kMaxScopeNames)));
        for (const std::string& name : refs->names) {
            // A short name such as "main" is refused: only HEAD or a name under "refs/" within the
            // length limit will do.
            bool full = name == "HEAD" ||
                        (name.size() >= 5 && name.starts_with("refs/") && name.size() <= kMaxFullRefBytes);
            if (!full || text::has_control(name))
                return fail(CommandError::invalid_argument("names", "a name that is no full ref name"));
        }
    }
    // Revision texts reach `git rev-list --stdin` in path walks: a line break
    // or a leading dash there would add revisions or options.
    if (auto ref = std::get_if<gw::ScopeRef>(&scope)) return validate_rev("name", ref->name);
    if (auto range = std::get_if<gw::ScopeRange>(&scope)) {
        // With both ends bad, the error names exclude, as it is checked first.
        if (auto ok = validate_rev("exclude", range->exclude); !ok) return ok;
        return validate_rev("include", range->include);
    }
    return {};
}

namespace {
// Judges the text alone, without looking at the disk, and takes both slashes as separators on
// every platform.
bool is_repository_relative(std::string_view p) {
    if (p.empty()) return false;
    // Refuses a drive prefix with or without a slash after it, so "C:x" fails like "C:/x".
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return false;
    if (p[0] == '/' || p[0] == '\\' || p[0] == '-') return false;
    std::size_t start = 0;
    // Runs one step past the end so that the last component is compared too: in "a/.." the step at
    // 4 cuts out the ".." that starts at 2. A component such as "..b" passes, since only an exact
    // ".." is refused.
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/' && p[i] != '\\') continue;
        if (p.substr(start, i - start) == "..") return false;
        start = i + 1;
    }
    return true;
}
}  // namespace

Check validate_filter(const gf::WalkFilter& f) {
    auto too_long = fmt::format("longer than {} characters", kMaxFilterTextChars);
    if (f.text && text::char_count(*f.text) > kMaxFilterTextChars)
        return fail(CommandError::invalid_argument("text", too_long));
    if (f.author && text::char_count(*f.author) > kMaxFilterTextChars)
        return fail(CommandError::invalid_argument("author", too_long));
    if (f.paths.size() > kMaxFilterPaths)
        return fail(CommandError::invalid_argument("paths", fmt::format("more than {} paths", kMaxFilterPaths)));
    for (const std::string& path : f.paths) {
        // The check for control characters comes after this one, so the path quoted in the error
        // may still hold some.
        if (!is_repository_relative(path))
            return fail(CommandError::invalid_argument(
                "paths", fmt::format("{} is not a repository-relative path", text::quote_literal(path))));
        // git's command line ends an argument at a NUL: the filter would match another path.
        if (auto ok = validate_no_control("paths", path); !ok) return ok;
    }
    // Equal bounds pass: since 100 with until 100 is accepted, since 101 is not. A single bound is
    // not compared.
    if (f.since && f.until && *f.since > *f.until)
        return fail(CommandError::invalid_argument("since", "later than until"));
    return {};
}

}  // namespace app::commands
