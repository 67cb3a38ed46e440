# GoogleTest: Debian's build on Linux; built from Debian's source package (which
# defines the GTest:: names) for the Windows cross build, whose tests CTest runs
# under Wine.
if(VINDORA_WINDOWS)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# vindora_add_test(name SOURCES ... LIBS ... [LABELS ...] [PREFIX text])
# One test executable; every test case in it becomes a CTest test, its name
# led by PREFIX where the same cases run in several executables.
function(vindora_add_test name)
  cmake_parse_arguments(arg "" "PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE vindora_options ${arg_LIBS} GTest::gtest_main GTest::gmock)
  if(NOT arg_LABELS)
    set(arg_LABELS unit)
  endif()
  if("unit" IN_LIST arg_LABELS)
    set_property(GLOBAL APPEND PROPERTY VINDORA_UNIT_TESTS ${name})
  endif()
  set(prefix)
  if(arg_PREFIX)
    set(prefix TEST_PREFIX "${arg_PREFIX}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${prefix} PROPERTIES LABELS "${arg_LABELS}"
                       TIMEOUT 300)
endfunction()

# "unit-tests" builds every test executable labelled unit (the sanitizer run).
function(vindora_unit_tests_target)
  get_property(tests GLOBAL PROPERTY VINDORA_UNIT_TESTS)
  add_custom_target(unit-tests)
  if(tests)
    add_dependencies(unit-tests ${tests})
  endif()
endfunction()
