# CTest check: the front end's package.json (and its lock file) carry the
# project's version, the one set by project() in CMakeLists.txt. Run with
# -DVERSION=<version> -DFRONTEND=<frontend folder>.
foreach(_file package.json package-lock.json)
  file(READ ${FRONTEND}/${_file} _json)
  string(JSON _found GET "${_json}" version)
  if(NOT _found STREQUAL "${VERSION}")
    message(FATAL_ERROR "frontend/${_file} has version ${_found}; the project's is ${VERSION} (CMakeLists.txt)")
  endif()
endforeach()
file(READ ${FRONTEND}/package-lock.json _json)
string(JSON _found GET "${_json}" packages "" version)
if(NOT _found STREQUAL "${VERSION}")
  message(FATAL_ERROR "frontend/package-lock.json's root package has version ${_found}; the project's is ${VERSION}")
endif()
