# Writes the bytes of a compiled resource file (INPUT) as the definition of
# sim::CompiledResources() (OUTPUT).
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}.\n"
  "#include \"platform/sim/desktop/compiled_resources.h\"\n\n"
  "namespace kestrel::sim {\nnamespace {\nconst unsigned char kBytes[${size} + 1] = {\n${bytes}\n0};\n}  // namespace\n\n"
  "std::span<const unsigned char> CompiledResources() { return {kBytes, ${size}}; }\n\n"
  "}  // namespace kestrel::sim\n")
