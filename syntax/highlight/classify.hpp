// Scope stacks to the eight token classes the review view colours.
#pragma once

#include "syntax/highlight/scopes.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace syntax::highlight {

enum class TokenClass : std::uint8_t {
    plain = 0,
    comment = 1,
    string = 2,
    keyword = 3,
    number = 4,
    type = 5,
    function = 6,
    punctuation = 7,
};

std::string_view token_class_name(TokenClass c);

struct Classification {
    TokenClass token_class = TokenClass::plain;
    bool operator_mark = false;  // keyword.operator / storage.type.function: letters decide keyword or punctuation
};

// What one scope says, worked out from its name once per run.
class ScopeMemo {
public:
    std::uint8_t& at(ScopeId id) {
        if (id >= outcomes_.size()) outcomes_.resize(id + 64, 0);
        return outcomes_[id];
    }

private:
    std::vector<std::uint8_t> outcomes_;  // 0: not worked out yet
};

// The class of the innermost deciding scope (scopes outermost first).
Classification classify_scope(ScopeMemo& memo, std::span<const ScopeId> scopes);

}  // namespace syntax::highlight
