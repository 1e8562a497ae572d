# CTest check of talvoru-embed: packs a small dist folder and looks at the
# generated source. Run with -DEMBED=<tool> -DWORK=<scratch folder>.
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/dist/index.html
  "<!doctype html><html><head><script>window.x = 1;</script>\n"
  "<script type=\"module\" crossorigin src=\"/assets/a.js\"></script></head><body></body></html>")
file(WRITE ${WORK}/dist/assets/a.js "export const a = \"quote\\\\\";\n")
file(WRITE ${WORK}/dist/assets/font.woff2 "binary")

execute_process(COMMAND ${EMBED} ${WORK}/dist ${WORK}/out.cpp RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "talvoru-embed failed: ${code}")
endif()
file(READ ${WORK}/out.cpp generated)
foreach(expected
    "{\"/assets/a.js\"sv, file_0}"
    "{\"/assets/font.woff2\"sv, file_1}"
    "{\"/index.html\"sv, file_2}"
    "{\"/index.html\"sv, {\"'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='\"sv, }}"
    "const shell::EmbeddedAssets& shell::embedded_frontend()")
  string(FIND "${generated}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the generated source lacks: ${expected}")
  endif()
endforeach()

# Unchanged input leaves the output untouched (no rebuild of the executable).
file(TIMESTAMP ${WORK}/out.cpp before "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND ${EMBED} ${WORK}/dist ${WORK}/out.cpp RESULT_VARIABLE code)
file(TIMESTAMP ${WORK}/out.cpp after "%s")
if(NOT before STREQUAL after)
  message(FATAL_ERROR "an unchanged dist rewrote the output")
endif()
file(REMOVE_RECURSE ${WORK})
