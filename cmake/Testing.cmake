# pesagem_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# Builds one GoogleTest program and registers each of its tests with CTest.
# One entry point for every test program: an application object exists before any test.
if(NOT TARGET pesagem_test_main)
  add_library(pesagem_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(pesagem_test_main PUBLIC GTest::gtest Qt6::Widgets)
  target_compile_definitions(pesagem_test_main PRIVATE
    PESAGEM_SOURCE_DIR_PATH="${PROJECT_SOURCE_DIR}" PESAGEM_BINARY_DIR_PATH="${PROJECT_BINARY_DIR}")
endif()

function(pesagem_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} pesagem_test_main GTest::gtest GTest::gmock Qt6::Core)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # Each test is labelled with its program, so that a run can pick or leave out whole programs.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name} ${T_PROPERTIES})
endfunction()
