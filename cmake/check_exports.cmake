# CTest check: the window's executable exports the functions that libgit2's
# calls must find first, and no C++ function (a standard-library instance
# exported there would take the place of WebKit's own). The libraries' data
# that the executable holds a copy of (type information, vtables) stays
# exported: it is theirs. Run with -DBINARY=<executable> -DNM=<nm>.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${BINARY} OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${BINARY}")
endif()
string(REGEX MATCHALL "[^\n]+" _lines "${_symbols}")
set(_functions)
foreach(_line IN LISTS _lines)
  if(_line MATCHES " [TWi] ([^ ]+)$")
    list(APPEND _functions ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(_wanted open mmap mbedtls_x509_crt_parse_file)
  if(NOT _wanted IN_LIST _functions)
    message(FATAL_ERROR "${BINARY} does not export ${_wanted}")
  endif()
endforeach()
list(FILTER _functions INCLUDE REGEX "^_Z")
if(_functions)
  list(LENGTH _functions _count)
  list(GET _functions 0 _first)
  message(FATAL_ERROR "${BINARY} exports ${_count} C++ functions, e.g. ${_first}")
endif()
