# CTest check: the package.json files (and their lock files) of the front end
# and of the window suite carry the project's version, the one set by
# project() in CMakeLists.txt. Run with -DVERSION=<version> -DROOT=<checkout>.
foreach(_folder frontend tests/e2e)
  foreach(_file package.json package-lock.json)
    file(READ ${ROOT}/${_folder}/${_file} _json)
    string(JSON _found GET "${_json}" version)
    if(NOT _found STREQUAL "${VERSION}")
      message(FATAL_ERROR "${_folder}/${_file} has version ${_found}; the project's is ${VERSION} (CMakeLists.txt)")
    endif()
  endforeach()
  file(READ ${ROOT}/${_folder}/package-lock.json _json)
  string(JSON _found GET "${_json}" packages "" version)
  if(NOT _found STREQUAL "${VERSION}")
    message(FATAL_ERROR "${_folder}/package-lock.json's root package has version ${_found}; the project's is ${VERSION}")
  endif()
endforeach()
