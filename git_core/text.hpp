// The engine's names for the text library (text/), so engine code reads
// `lossy_utf8(...)` as it always has.
#pragma once

#include "text/log_quote.hpp"
#include "text/lower.hpp"
#include "text/trim.hpp"
#include "text/utf8.hpp"

namespace git_core {

using text::append_utf8;
using text::decode_utf8;
using text::is_blank;
using text::is_continuation;
using text::is_valid_utf8;
using text::lossy_utf8;
using text::quote_field;
using text::to_lower_unicode;
using text::trim;
using text::trim_end;

}  // namespace git_core
