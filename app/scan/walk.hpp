// The folder walk of a scan: each requested folder breadth first, down to
// the requested depth, never below a folder that holds a ".git" entry and
// never through a symbolic link. It reads the disk only; every step goes to
// a handler, which writes the index and sends the instalments.
#pragma once

#include "app/scan/options.hpp"
#include "app/scan/steps.hpp"

#include <filesystem>
#include <functional>
#include <vector>

namespace app::scan {

// A Progress step comes with every this many folders listed in the scan.
inline constexpr std::uint64_t kProgressEvery = 50;

// Answers true when the walk must end at once.
using StepHandler = std::function<bool(ScanStep)>;

// Walks the folders (absolute, rebuilt) in the order given, each to its end
// before the next; a folder given twice is walked twice.
void walk_folders(const std::vector<std::filesystem::path>& folders, const ScanOptions& options,
                  const StepHandler& hand);

}  // namespace app::scan
