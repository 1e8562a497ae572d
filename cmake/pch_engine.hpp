// Precompiled for the engine (git_core): the heavy headers of cmake/pch.hpp
// but the JSON library, so an engine file that names nlohmann::json fails to
// compile; the layering check names one that includes it.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
