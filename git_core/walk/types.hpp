// The records of a commit walk: scopes, tips, rows, instalments and the engine
// interface shared by the in-process walk and the revision-list walk.
#pragma once

#include "git_core/cli/cancel_flag.hpp"
#include "git_core/errors.hpp"
#include "git_core/libgit2/handles.hpp"
#include "git_core/objects/oid_map.hpp"
#include "git_core/walk/labels.hpp"

#include <git2/oid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace git_core::walk {

// Which commits start a walk or a count.
struct ScopeAll {};
struct ScopeLocal {};
struct ScopeRef {
    std::string name;
};
struct ScopeRefs {
    std::vector<std::string> names;
};
struct ScopeRange {
    std::string exclude;
    std::string include;
};
using WalkScope = std::variant<ScopeAll, ScopeLocal, ScopeRef, ScopeRefs, ScopeRange>;

// "all", "local", "ref", "refs", "range".
const char* scope_kind(const WalkScope& scope);
// 0, 0, 1, the number of names, 2.
std::size_t scope_name_count(const WalkScope& scope);

// The resolved start of a scope: tips (each once, in order) and, for a range,
// the commit whose history is left out.
struct ScopeTips {
    std::vector<git_oid> tips;
    std::optional<git_oid> excluded;
};

enum class WalkOrder { DateTopo, Lazy };
const char* order_name(WalkOrder order);  // "DateTopo" / "Lazy"

struct Signature {
    std::string name;
    std::string email;
    std::int64_t time = 0;
    std::int32_t offset_minutes = 0;
};

struct LaneEdge {
    std::uint32_t from_lane = 0;
    std::uint32_t to_lane = 0;
    std::string parent;
    bool operator==(const LaneEdge&) const = default;
};

struct CommitRow {
    std::string hash;
    std::vector<std::string> parents;
    Signature author;
    Signature committer;
    std::string subject;
    std::string body;
    std::vector<std::string> refs;
    std::uint32_t lane = 0;
    std::vector<LaneEdge> edges;
    std::uint32_t overflow = 0;
};

struct EnginePage {
    std::vector<CommitRow> commits;
    bool done = false;
};

// The engine behind an open walk. Releasing it releases everything it owns.
class WalkEngine {
public:
    virtual ~WalkEngine() = default;
    virtual Result<EnginePage> next_page(const cli::ReadCancelFlag& cancel) = 0;
    // The instalments next_page has made so far; a walk that ended keeps them.
    virtual std::uint32_t pages_made() const = 0;
    // Instalment `index` (< pages_made()) made again, rows and lanes as first
    // sent; done on the last instalment of a walk that ended.
    virtual Result<EnginePage> page_again(std::uint32_t index, const cli::ReadCancelFlag& cancel) = 0;
    // Between requests: gives back the pages of files the walk mapped and
    // read (the system's file cache keeps them for the next request).
    virtual void rest() {}
};

// Rows per instalment: 0 becomes 1, above 500 becomes 500.
std::uint32_t clamp_page_size(std::uint32_t requested);

// A libgit2 repository owned by one walk or count.
using OwnedRepo = git2::Repo;

inline constexpr std::uint32_t kMaxPageSize = 500;

}  // namespace git_core::walk
