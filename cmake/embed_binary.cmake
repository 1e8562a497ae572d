# Writes a .cpp that defines `std::string_view FUNCTION()` returning the bytes
# of INPUT (any file) as an array. Run with -DINPUT=<file> -DOUTPUT=<.cpp>
# -DHEADER=<include declaring FUNCTION> -DFUNCTION=<qualified name>.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}
  "// Generated from ${name} by cmake/embed_binary.cmake. Do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace {\n"
  "constexpr unsigned char bytes[] = {\n${bytes}\n};\n"
  "}  // namespace\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "    return {reinterpret_cast<const char*>(bytes), sizeof bytes};\n"
  "}\n")
