#include "syntax/highlight/scopes.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace syntax::highlight {

namespace {

struct ScopeTable {
    std::mutex mutex;
    std::deque<std::string> names;  // a deque keeps the map's views valid
    std::unordered_map<std::string_view, ScopeId> ids;
};

ScopeTable& table() {
    static auto* t = new ScopeTable;  // never freed: the warm-up thread may outlive main
    return *t;
}

}  // namespace

ScopeId intern_scope(std::string_view name) {
    ScopeTable& t = table();
    std::lock_guard lock(t.mutex);
    if (auto it = t.ids.find(name); it != t.ids.end()) return it->second;
    const auto id = static_cast<ScopeId>(t.names.size());
    t.ids.emplace(t.names.emplace_back(name), id);
    return id;
}

std::string scope_name(ScopeId id) {
    ScopeTable& t = table();
    std::lock_guard lock(t.mutex);
    return id < t.names.size() ? t.names[id] : std::string();
}

}  // namespace syntax::highlight
