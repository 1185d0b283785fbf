# grx_add_test(NAME name SOURCES ... LIBS ... [LABELS unit|integration|gui])
# One GoogleTest executable; its cases are discovered when ctest runs, so the build never
# executes test binaries.
function(grx_add_test)
  if(NOT GRX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300 ENVIRONMENT "GRXLINK_CLOCK_READONLY=1"
    DISCOVERY_TIMEOUT 60)
endfunction()
