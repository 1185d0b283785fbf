# Writes OUTPUT, a C++ source that defines qx::EmbeddedDemoMarket() as the bytes of INPUT.
# Run with cmake -P at build time, so an edit of the market file rebuilds the server.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from server/markets/demo.json by server/cmake/embed_file.cmake; do not edit.\n"
  "#include \"market/market_loader.h\"\n\n"
  "namespace qx {\n\nnamespace {\n\nconstexpr unsigned char kDemoMarket[] = {\n${bytes}\n};\n\n}  // namespace\n\n"
  "std::string_view EmbeddedDemoMarket() {\n"
  "  return {reinterpret_cast<const char*>(kDemoMarket), sizeof kDemoMarket};\n}\n\n}  // namespace qx\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
