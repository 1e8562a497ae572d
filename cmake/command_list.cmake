# Writes the back end's command table (a .cpp defining app::commands::catalogue())
# from the shared command list, so that the list is written once for both
# ends. Run with -DINPUT=<commands.json> -DOUTPUT=<.cpp>. An entry that is not
# well formed fails the build with its index.
file(READ ${INPUT} list)
file(RELATIVE_PATH source ${CMAKE_CURRENT_LIST_DIR}/.. ${INPUT})

function(_field out index key type)
  string(JSON _type ERROR_VARIABLE _err TYPE "${list}" commands ${index} ${key})
  if(_err OR NOT _type STREQUAL type)
    message(FATAL_ERROR "${source}: command ${index} needs \"${key}\" as a ${type}")
  endif()
  string(JSON _value GET "${list}" commands ${index} ${key})
  set(${out} "${_value}" PARENT_SCOPE)
endfunction()

string(JSON count LENGTH "${list}" commands)
set(rows "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  _field(name ${i} name STRING)
  _field(group ${i} group STRING)
  _field(mode ${i} mode STRING)
  _field(op_id ${i} opId BOOLEAN)
  _field(on_page ${i} onPage BOOLEAN)
  if(NOT name MATCHES "^[a-z0-9_]+$" OR NOT group MATCHES "^[a-z0-9_]+$")
    message(FATAL_ERROR "${source}: command ${i}: names and groups are lower case, digits and '_'")
  endif()
  if(mode STREQUAL "inline")
    set(mode Mode::inline_call)
  elseif(mode STREQUAL "spawned")
    set(mode Mode::spawned)
  else()
    message(FATAL_ERROR "${source}: command ${name}: mode is \"inline\" or \"spawned\", not \"${mode}\"")
  endif()
  # GET answers ON or OFF for a boolean.
  foreach(flag op_id on_page)
    if(${flag})
      set(${flag} true)
    else()
      set(${flag} false)
    endif()
  endforeach()
  string(APPEND rows "    {\"${name}\", ${mode}, ${op_id}, ${on_page}, \"${group}\"},\n")
endforeach()

string(CONCAT text
  "// Generated from ${source} by cmake/command_list.cmake. Do not edit.\n"
  "#include \"app/commands/dispatcher.hpp\"\n\n"
  "namespace app::commands {\n\n"
  "namespace {\n\n"
  "constexpr CommandInfo kCommands[] = {\n"
  "${rows}"
  "};\n\n"
  "}  // namespace\n\n"
  "std::span<const CommandInfo> catalogue() { return kCommands; }\n\n"
  "}  // namespace app::commands\n")
file(WRITE ${OUTPUT} "${text}")
