# Package verification and installer hand-over.
if(NOT VINDORA_WINDOWS)
  vindora_add_test(update_signature_verifier_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/signature_verifier_test.cpp
                   LIBS vindora_update_package vindora_base64)
endif()
vindora_add_test(update_installer_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/installer_command_line_test.cpp
                 LIBS vindora_update_package)
target_include_directories(update_installer_test PRIVATE "${PROJECT_SOURCE_DIR}/tests")
if(NOT VINDORA_WINDOWS)
  vindora_add_test(update_installer_unavailable_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer_unavailable_test.cpp
                   LIBS vindora_update_package)
  target_include_directories(update_installer_unavailable_test PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  vindora_add_test(update_installer_archive_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/installer_archive_test.cpp
                   LIBS vindora_update_package)
  target_include_directories(update_installer_archive_test PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(update_installer_archive_test PRIVATE
                             VINDORA_MAKE_TEST_ARCHIVE="${CMAKE_CURRENT_LIST_DIR}/make_test_archive.py")
endif()
