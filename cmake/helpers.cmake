# One library per folder: every .cpp below the folder belongs to it, so adding a
# file needs no CMake edit. `ENGINE` gives it the engine's precompiled header,
# which leaves out the JSON library.
function(talvoru_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 _library "ENGINE" "" "")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  # The executables' own sources (main, and the per-executable build flavour).
  list(FILTER _srcs EXCLUDE REGEX ".*/(main|build_flavour)\\.cpp$")
  # Code loaded into WebKit's page processes, built as a module of its own.
  list(FILTER _srcs EXCLUDE REGEX ".*/web_process/.*")
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(_library_ENGINE)
    talvoru_pch(${name} ${PROJECT_SOURCE_DIR}/cmake/pch_engine.hpp fmt::fmt)
  else()
    talvoru_pch(${name} ${PROJECT_SOURCE_DIR}/cmake/pch.hpp fmt::fmt nlohmann_json::nlohmann_json)
  endif()
endfunction()

# Most compile time goes to the same few heavy headers; precompile them. Each
# header is precompiled once, by the first target that asks for it, and the
# others reuse that one: a precompiled header takes seconds to build and
# ~120 MB on disk, and all targets compile it with the same flags. The
# libraries after `header` are those whose headers it holds. The first target
# to ask for a header must define no macro that a later one lacks (GCC refuses
# the header then): text, the lowest library, asks first for cmake/pch.hpp, and
# git_core alone uses cmake/pch_engine.hpp.
function(talvoru_pch target header)
  if(TALVORU_PCH)
    get_property(_owner GLOBAL PROPERTY "TALVORU_PCH_OWNER:${header}")
    if(_owner)
      target_precompile_headers(${target} REUSE_FROM ${_owner})
    else()
      target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
      set_property(GLOBAL PROPERTY "TALVORU_PCH_OWNER:${header}" ${target})
    endif()
    target_link_libraries(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# GCC 12 reports false warnings inside std::string, std::vector and
# std::expected once they are inlined at -O2 and above, on paths it cannot
# prove unreachable. Turns `warning` off for the files named (relative to the
# calling folder), with GCC 12 only; each call says what trips it.
function(talvoru_gcc12_false_warning warning)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
  endif()
endfunction()
# The bounds family: which of the four GCC reports for one std::string
# operation changes with the inlining around it.
function(talvoru_gcc12_false_bounds_warnings)
  foreach(_warning array-bounds stringop-overflow stringop-overread restrict)
    talvoru_gcc12_false_warning(${_warning} ${ARGN})
  endforeach()
endfunction()

# Test code is compiled for build speed: at -O1 a suite file takes a half to
# three quarters of its CPU time at -O3, and the code under test (the
# libraries) keeps the build's own optimisation.
function(talvoru_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endfunction()

# One test executable per folder under tests/, registered with CTest.
function(talvoru_test_suite name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main test_fixtures)
  talvoru_test_code(${name})
  talvoru_pch(${name} ${PROJECT_SOURCE_DIR}/cmake/pch_tests.hpp fmt::fmt nlohmann_json::nlohmann_json)
  # A running platform::Thread dropped unjoined ends a test's process (platform/threads.hpp).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT TALVORU_STRICT_THREADS=1)
endfunction()

# The window's executables export only what cmake/window_exports.map names.
function(talvoru_window_exports target)
  set(_map ${PROJECT_SOURCE_DIR}/cmake/window_exports.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${_map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${_map})
endfunction()
