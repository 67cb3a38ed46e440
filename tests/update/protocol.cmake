if(TARGET vindora_update_protocol)
  set(dir ${CMAKE_CURRENT_LIST_DIR}/protocol)
  vindora_add_test(update_protocol_test
    SOURCES ${dir}/version_rule_test.cpp ${dir}/update_endpoint_test.cpp ${dir}/release_document_test.cpp
    LIBS vindora_update_protocol)
  vindora_add_test(update_check_test
    SOURCES ${dir}/updater_check_test.cpp
    LIBS vindora_update_protocol vindora_test_https_server)
endif()
