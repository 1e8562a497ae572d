# Writes a .cpp that defines `std::string_view FUNCTION()` returning the bytes
# of INPUT unchanged, as a raw string literal. Run with -DINPUT=<file>
# -DOUTPUT=<.cpp> -DHEADER=<include declaring FUNCTION> -DFUNCTION=<qualified name>.
file(READ ${INPUT} text)
if(text MATCHES "\\)EMBED\"")
  message(FATAL_ERROR "${INPUT} holds the raw string's closing sequence )EMBED\"")
endif()
file(RELATIVE_PATH source ${CMAKE_CURRENT_LIST_DIR}/.. ${INPUT})
file(WRITE ${OUTPUT}
  "// Generated from ${source} by cmake/embed_text.cmake. Do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "    static constexpr std::string_view text = R\"EMBED(${text})EMBED\";\n"
  "    return text;\n"
  "}\n")
