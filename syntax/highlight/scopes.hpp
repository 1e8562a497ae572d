// Scope names interned as small numbers: the tokenizer pushes numbers, and the
// classification looks each distinct one up by name once per run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace syntax::highlight {

using ScopeId = std::uint32_t;

// The id of a scope name, the same for equal names for the life of the process.
ScopeId intern_scope(std::string_view name);
// The dotted name of an interned scope.
std::string scope_name(ScopeId id);

}  // namespace syntax::highlight
