# The front end, embedded in `talvoru`: the npm project in frontend/ is built
# whenever its sources change, then tools/embed packs the output into a
# generated .cpp that only the executable compiles (libraries and their tests do
# not rebuild on front-end edits). Each build tree keeps its own output under
# <build>/frontend/, so trees never overwrite each other's front end.
#
# -DTALVORU_FRONTEND_DIST=/path/to/dist embeds a ready-made folder instead and
# skips npm (used by tests of the shell before the front end exists).
# -DTALVORU_TEST_PAGES=ON embeds the component page (gallery.html) of test
# builds in `talvoru` itself. Without it, only `talvoru-e2e` (not built by
# default; scripts/e2e.sh asks for it) carries the page: the same program
# linked with a second, test-page build of the front end. The shipped
# `talvoru` never has it.

set(TALVORU_FRONTEND_DIST "" CACHE PATH "Embed this built front end instead of running npm")
option(TALVORU_TEST_PAGES "Embed the component page of test builds (gallery.html) in talvoru" OFF)

get_filename_component(_default_frontend_dir ${CMAKE_CURRENT_LIST_DIR}/../frontend ABSOLUTE)
set(TALVORU_FRONTEND_DIR ${_default_frontend_dir} CACHE PATH "The front end's source folder (npm project)")
set(_frontend_dir ${TALVORU_FRONTEND_DIR})
set(_frontend_out ${CMAKE_BINARY_DIR}/frontend)

if(NOT TALVORU_FRONTEND_DIST)
  find_program(NPM_PROGRAM npm REQUIRED)
  file(GLOB_RECURSE _frontend_sources CONFIGURE_DEPENDS
    ${_frontend_dir}/src/*
    ${_frontend_dir}/public/*
    ${_frontend_dir}/vite/*)
  file(GLOB _frontend_config CONFIGURE_DEPENDS
    ${_frontend_dir}/index.html
    ${_frontend_dir}/gallery.html
    ${_frontend_dir}/package.json
    ${_frontend_dir}/package-lock.json
    ${_frontend_dir}/vite.config.*
    ${_frontend_dir}/tsconfig*.json)
endif()

# Builds the front end into `dist` and packs it into `generated`. `test_pages`
# adds the component page; `checked` runs the type check too (`npm run build`;
# otherwise only Vite, for the second build of a tree whose first one checks).
function(_talvoru_pack_frontend dist generated test_pages checked)
  set(_deps)
  if(TALVORU_FRONTEND_DIST)
    set(dist ${TALVORU_FRONTEND_DIST})
    file(GLOB_RECURSE _deps CONFIGURE_DEPENDS ${dist}/*)
  else()
    set(_stamp ${generated}.stamp)
    if(checked)
      set(_build ${NPM_PROGRAM} run build)
    else()
      set(_build ${NPM_PROGRAM} exec --offline -- vite build)
    endif()
    set(_pages_flag 0)
    if(test_pages)
      set(_pages_flag 1)
    endif()
    add_custom_command(
      OUTPUT ${_stamp}
      COMMAND ${CMAKE_COMMAND} -E env TALVORU_TEST_PAGES=${_pages_flag} TALVORU_FRONTEND_OUT=${dist} ${_build}
      COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
      WORKING_DIRECTORY ${_frontend_dir}
      DEPENDS ${_frontend_sources} ${_frontend_config}
      COMMENT "Building the front end into ${dist}"
      USES_TERMINAL
      VERBATIM)
    set(_deps ${_stamp})
  endif()
  add_custom_command(
    OUTPUT ${generated}
    COMMAND talvoru-embed ${dist} ${generated}
    DEPENDS talvoru-embed ${_deps}
    COMMENT "Embedding the front end (${dist})"
    VERBATIM)
  get_filename_component(_target ${generated} NAME_WE)
  add_custom_target(${_target} DEPENDS ${generated})
endfunction()

set(_generated ${CMAKE_BINARY_DIR}/generated/frontend_assets.cpp)
_talvoru_pack_frontend(${_frontend_out}/dist ${_generated} ${TALVORU_TEST_PAGES} ON)  # target frontend_assets
if(TALVORU_BUILD_TESTS AND NOT TALVORU_TEST_PAGES AND NOT TALVORU_FRONTEND_DIST)
  enable_testing()  # included before the top level enables it
  add_test(NAME frontend_ships_without_test_pages
    COMMAND ${CMAKE_COMMAND} -DASSETS=${_generated} -P ${CMAKE_CURRENT_LIST_DIR}/check_no_test_pages.cmake)
endif()

if(TARGET talvoru)
  # talvoru-e2e: talvoru's libraries (its own code too, as the objects of
  # talvoru_main, compiled once for both), with the test-page assets.
  get_target_property(_app_libraries talvoru LINK_LIBRARIES)

  target_sources(talvoru PRIVATE ${_generated})
  add_dependencies(talvoru frontend_assets)

  if(TALVORU_TEST_PAGES OR TALVORU_FRONTEND_DIST)
    set(_e2e_generated ${_generated})
  else()
    set(_e2e_generated ${CMAKE_BINARY_DIR}/generated/frontend_assets_test_pages.cpp)
    _talvoru_pack_frontend(${_frontend_out}/dist-test-pages ${_e2e_generated} ON OFF)
  endif()
  get_filename_component(_e2e_assets_target ${_e2e_generated} NAME_WE)
  # talvoru-e2e-next is the same test build one minor version on: the
  # update the window suite installs.
  math(EXPR _next_minor "${PROJECT_VERSION_MINOR} + 1")
  foreach(_target talvoru-e2e talvoru-e2e-next)
    add_executable(${_target} EXCLUDE_FROM_ALL ${_e2e_generated} ${PROJECT_SOURCE_DIR}/app/build_flavour.cpp)
    target_compile_definitions(${_target} PRIVATE TALVORU_TEST_BUILD=1)
    target_link_libraries(${_target} PRIVATE ${_app_libraries})
    talvoru_window_exports(${_target})
    add_dependencies(${_target} ${_e2e_assets_target})
    # Next to talvoru, where scripts/e2e.sh looks for it.
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
  endforeach()
  target_compile_definitions(talvoru-e2e-next
    PRIVATE TALVORU_VERSION_OVERRIDE="${PROJECT_VERSION_MAJOR}.${_next_minor}.0")
endif()
