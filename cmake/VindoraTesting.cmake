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

# vindora_add_test(name SOURCES ... LIBS ... [LABELS ...] [PREFIX text] [NOT_UNDER_WINE case...]
#                  [NO_WHOLE_RUN])
# One test executable; every test case in it becomes a CTest test, its name
# led by PREFIX where the same cases run in several executables; natively the
# executable also runs whole, as <name>.whole, unless NO_WHOLE_RUN (say why:
# a whole run of a minute or more would lengthen every test run).
# NOT_UNDER_WINE names cases (as Suite.Case, without PREFIX) that the Windows
# run cannot hold; they are listed as disabled there. Say why where they are named.
function(vindora_add_test name)
  cmake_parse_arguments(arg "NO_WHOLE_RUN" "PREFIX" "SOURCES;LIBS;LABELS;NOT_UNDER_WINE" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE vindora_options ${arg_LIBS} vindora_test_main)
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
  if("threads" IN_LIST arg_LABELS)
    set_property(GLOBAL APPEND PROPERTY VINDORA_THREAD_TESTS ${name})
  endif()
  # Discovery passes its properties on as a flat list, which would split a list
  # of labels; a second file gives the discovered tests all of theirs.
  list(GET arg_LABELS 0 first_label)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${prefix} PROPERTIES LABELS ${first_label}
                       TIMEOUT 300)
  # Each test's state must be its own, not only with one test per process;
  # most executables run whole in a second or two.
  if(NOT VINDORA_WINDOWS AND NOT arg_NO_WHOLE_RUN)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES LABELS "${arg_LABELS}" TIMEOUT 300)
  endif()
  list(LENGTH arg_LABELS label_count)
  if(label_count GREATER 1)
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${labels_file}"
         "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${arg_LABELS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
  if(VINDORA_WINDOWS AND arg_NOT_UNDER_WINE)
    set(skipped)
    foreach(case IN LISTS arg_NOT_UNDER_WINE)
      list(APPEND skipped "${arg_PREFIX}${case}")
    endforeach()
    set(skip_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_not_under_wine.cmake")
    file(WRITE "${skip_file}"
         "if(${name}_TESTS)\n"
         "  foreach(test IN ITEMS ${skipped})\n"
         "    list(FIND ${name}_TESTS \"\${test}\" found)\n"
         "    if(found EQUAL -1)\n"
         "      message(FATAL_ERROR \"${name} has no case \${test} to leave out\")\n"
         "    endif()\n"
         "  endforeach()\n"
         "  set_tests_properties(${skipped} PROPERTIES DISABLED TRUE)\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${skip_file}")
  endif()
endfunction()

# "unit-tests" builds every test executable labelled unit (the sanitizer run),
# "thread-tests" those labelled threads (the ThreadSanitizer run).
function(vindora_unit_tests_target)
  get_property(tests GLOBAL PROPERTY VINDORA_UNIT_TESTS)
  add_custom_target(unit-tests)
  if(tests)
    add_dependencies(unit-tests ${tests})
  endif()
  get_property(thread_tests GLOBAL PROPERTY VINDORA_THREAD_TESTS)
  add_custom_target(thread-tests)
  if(thread_tests)
    add_dependencies(thread-tests ${thread_tests})
  endif()
endfunction()
