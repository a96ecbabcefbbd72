# varnook_gtest(NAME SOURCES... LIBS libs...): a GoogleTest program run by CTest.
# Tests find the shared test data through VARNOOK_TESTDATA and the source tree
# through VARNOOK_SOURCE_DIR.
set(VARNOOK_TESTDATA "${CMAKE_SOURCE_DIR}/../shared/testdata" CACHE PATH "Shared test data")

function(varnook_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VARNOOK_TESTDATA="${VARNOOK_TESTDATA}"
    VARNOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VARNOOK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# varnook_qtest(NAME SOURCES... LIBS libs...): a Qt Test program driving real
# widgets under the offscreen platform.
function(varnook_qtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test Qt6::Widgets)
  target_compile_definitions(${name} PRIVATE
    VARNOOK_TESTDATA="${VARNOOK_TESTDATA}"
    VARNOOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VARNOOK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
