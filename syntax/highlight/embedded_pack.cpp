/*
 * Embeds the grammar pack file between two labels in read-only data and hands it out as a view
 * that needs no freeing.
 */
#include "syntax/highlight/embedded_pack.hpp"

// The pack sits in read-only data; nothing copies it at start-up.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden talvoru_grammar_pack_begin\n"
    "talvoru_grammar_pack_begin:\n"
    ".incbin \"" TALVORU_GRAMMAR_PACK
    "\"\n"
    ".hidden talvoru_grammar_pack_end\n"
    "talvoru_grammar_pack_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" const char talvoru_grammar_pack_begin[];
extern "C" const char talvoru_grammar_pack_end[];

namespace syntax::highlight {

// The length is the distance between the labels, so the zero byte after the end is not counted.
std::string_view embedded_grammar_pack() {
    return {talvoru_grammar_pack_begin,
            static_cast<std::size_t>(talvoru_grammar_pack_end - talvoru_grammar_pack_begin)};
}

}  // namespace syntax::highlight
