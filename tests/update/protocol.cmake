if(TARGET vindora_update_protocol)
  set(protocol_tests ${CMAKE_CURRENT_LIST_DIR}/protocol)
  vindora_add_test(update_protocol_test
    SOURCES ${protocol_tests}/version_rule_test.cpp ${protocol_tests}/update_endpoint_test.cpp ${protocol_tests}/release_document_test.cpp
    LIBS vindora_update_protocol)
  vindora_add_test(update_check_test
    SOURCES ${protocol_tests}/updater_check_test.cpp
    LIBS vindora_update_protocol vindora_test_https_server)
endif()
