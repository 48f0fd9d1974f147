# pesagem_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Builds one GoogleTest program and registers each of its tests with CTest.
function(pesagem_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Qt6::Core)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PESAGEM_SOURCE_DIR=${PROJECT_SOURCE_DIR};PESAGEM_BINARY_DIR=${PROJECT_BINARY_DIR}" ${T_PROPERTIES})
endfunction()
