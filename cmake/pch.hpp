// Precompiled for every other C++ target: these headers are most of each
// file's compile time.
#pragma once
#include "cmake/pch_engine.hpp"

#include <nlohmann/json.hpp>
