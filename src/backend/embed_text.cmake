# Turns a text file into a C++ source that defines one std::string_view constant with its bytes.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DNAME=... -DHEADER=... -P embed_text.cmake
file(READ ${INPUT} content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT} at build time; edit that file instead.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace veldrin_desktop {\n\n"
  "namespace {\nconstexpr char embedded_bytes[] = {\n    ${bytes}};\n}  // namespace\n\n"
  "const std::string_view ${NAME}(embedded_bytes, sizeof embedded_bytes);\n\n"
  "}  // namespace veldrin_desktop\n")
