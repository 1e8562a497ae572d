/*
 * Reads the scan options from JSON and renders them as text for the log. read_scan_options accepts
 * two shapes: an array goes to from_array, which reads by position, and anything else goes through
 * a Record, which reads by key. Both shapes end in the same ScanOptions.
 */
#include "app/commands/scan_args.hpp"

#include "text/log_quote.hpp"

#include <fmt/format.h>

namespace app::commands {

using scan::ScanOptions;

namespace {

constexpr std::string_view kStruct = "ScanOptions";

Read<ScanOptions> from_array(const nlohmann::json& value) {
    // The array form is strict about its length, where the object form ignores extra keys: [["a"]]
    // fails with "invalid length 1, expected struct ScanOptions with 2 elements".
    if (value.size() != 2)
        return std::unexpected(
            fmt::format("invalid length {}, expected struct {} with 2 elements", value.size(), kStruct));
    auto skip = read::strings(value[0]);
    if (!skip) return std::unexpected(std::move(skip.error()));
    auto depth = read::u32(value[1]);
    if (!depth) return std::unexpected(std::move(depth.error()));
    return ScanOptions{std::move(*skip), *depth};
}

}  // namespace

Read<ScanOptions> read_scan_options(const nlohmann::json& value) {
    // Arrays have to branch off first, since the object check below would refuse them.
    if (value.is_array()) return from_array(value);
    read::Record record(value, kStruct);
    if (auto e = record.not_an_object()) return std::unexpected(*e);
    auto skip = record.field<std::vector<std::string>>("skip", read::strings);
    if (!skip) return std::unexpected(std::move(skip.error()));
    auto depth = record.field<std::uint32_t>("maxDepth", read::u32);
    if (!depth) return std::unexpected(std::move(depth.error()));
    return ScanOptions{std::move(*skip), *depth};
}

std::string debug_text(const ScanOptions& options) {
    std::string names;
    for (const auto& name : options.skip) {
        if (!names.empty()) names += ", ";
        names += text::quote_literal(name);
    }
    // Doubled braces are fmt's escape for literal ones. The log text says max_depth where the JSON
    // key is maxDepth.
    return fmt::format("ScanOptions {{ skip: [{}], max_depth: {} }}", names, options.max_depth);
}

}  // namespace app::commands
