// The packed TextMate grammars, embedded in the library at build time.
#pragma once

#include <string_view>

namespace syntax::highlight {

// A first line of JSON naming each grammar's scope, offset and length, then
// the grammars' JSON texts (written by pack_grammars.mjs).
std::string_view embedded_grammar_pack();

}  // namespace syntax::highlight
