// Precompiled for the test suites.
#pragma once
#include "cmake/pch.hpp"
#include <gtest/gtest.h>
