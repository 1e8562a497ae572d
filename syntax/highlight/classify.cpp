/*
 * Turns a stack of scopes into one token class. The walk goes from the innermost scope outwards
 * and looks each one up in the memo; a scope not seen before is judged by the prefix of its name
 * and stored as one byte, which later calls with the same memo read back. The first scope whose
 * byte decides ends the walk, so an outer scope counts only when those inside it have no say.
 */
#include "syntax/highlight/classify.hpp"

namespace syntax::highlight {

namespace {

// Memo encoding: 0 unknown, 1 no rule, 2 section name, kDecides + class, kMarked + class.
constexpr std::uint8_t kNoRule = 1;
constexpr std::uint8_t kSection = 2;
// Classes run from 0 to 7, so 16 to 23 decide plainly and 32 to 39 carry the mark; more than 16
// classes would run into kMarked.
constexpr std::uint8_t kDecides = 16;
constexpr std::uint8_t kMarked = 32;

std::uint8_t decides(TokenClass c) { return kDecides + static_cast<std::uint8_t>(c); }

std::uint8_t outcome_of(std::string_view name) {
    auto begins = [&](std::string_view prefix) { return name.starts_with(prefix); };
    const std::string_view atom = name.substr(0, name.find('.'));
    // Has to come before the entity branch, where entity.name would make it a type at once and
    // hide an outer heading.
    if (begins("entity.name.section")) return kSection;
    std::uint8_t out = kNoRule;
    if (atom == "comment") {
        out = decides(TokenClass::comment);
    } else if (atom == "string") {
        out = decides(TokenClass::string);
    } else if (atom == "keyword" || atom == "storage") {
        out = decides(TokenClass::keyword);
    } else if (atom == "constant") {
        out = decides(begins("constant.numeric") ? TokenClass::number : TokenClass::keyword);
    } else if (atom == "punctuation") {
        // punctuation.definition gets no rule, so a string's quote marks take the class of the
        // string scope around them.
        if (!begins("punctuation.definition")) out = decides(TokenClass::punctuation);
    } else if (atom == "markup") {
        if (begins("markup.heading")) out = decides(TokenClass::keyword);
        else if (begins("markup.raw.inline")) out = decides(TokenClass::string);
    } else if (atom == "variable") {
        if (begins("variable.function")) out = decides(TokenClass::function);
    } else if (atom == "support") {
        if (begins("support.function") || begins("support.class.component")) out = decides(TokenClass::function);
        else if (begins("support.type") || begins("support.class")) out = decides(TokenClass::type);
    } else if (atom == "entity") {
        if (begins("entity.name.function") || begins("entity.name.tag")) out = decides(TokenClass::function);
        else if (begins("entity.name") || begins("entity.other")) out = decides(TokenClass::type);
    }
    // keyword.operator first comes out as 16 + 3 = 19 and is stored as 32 + 3 = 35.
    if (out >= kDecides && (begins("keyword.operator") || begins("storage.type.function")))
        out = kMarked + static_cast<std::uint8_t>(TokenClass::keyword);
    return out;
}

}  // namespace

std::string_view token_class_name(TokenClass c) {
    switch (c) {
        case TokenClass::plain: return "plain";
        case TokenClass::comment: return "comment";
        case TokenClass::string: return "string";
        case TokenClass::keyword: return "keyword";
        case TokenClass::number: return "number";
        case TokenClass::type: return "type";
        case TokenClass::function: return "function";
        case TokenClass::punctuation: return "punctuation";
    }
    return "plain";
}

Classification classify_scope(ScopeMemo& memo, std::span<const ScopeId> scopes) {
    bool section = false;
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        std::uint8_t& o = memo.at(*it);
        if (o == 0) o = outcome_of(scope_name(*it));
        if (o == kSection) {
            // Only remembered: an enclosing markup.heading still wins with keyword, and type is
            // the answer when no scope decides.
            section = true;
        } else if (o >= kMarked) {
            return {static_cast<TokenClass>(o - kMarked), true};
        } else if (o >= kDecides) {
            return {static_cast<TokenClass>(o - kDecides), false};
        }
    }
    return {section ? TokenClass::type : TokenClass::plain, false};
}

}  // namespace syntax::highlight
