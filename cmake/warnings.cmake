# Every target of the project builds with warnings as errors.
add_compile_options(
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wcast-align -Wnull-dereference -Wimplicit-fallthrough
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
# GCC 12 reports std::string's own inlined copies as overlapping at -O3 (a known false
# positive of its -Wrestrict in libstdc++); it stays a warning there, not an error.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-error=restrict>)
endif()
