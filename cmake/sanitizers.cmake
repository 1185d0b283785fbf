if(GRX_SANITIZE AND GRX_TSAN)
  message(FATAL_ERROR "GRX_SANITIZE and GRX_TSAN exclude each other")
endif()
if(GRX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(GRX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GCC warns that ThreadSanitizer does not model standalone fences (asio's handler blocks use
  # them). Every hand-over in asio and in our code also goes through a mutex or an atomic, which
  # it does model; the warning would otherwise stop the build as an error.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()
