# Endpoint, release document, version rule and the update check. The check
# needs the HTTP client, which the Windows cross build does not have.
if(TARGET vindora_http AND TARGET vindora_url)
  add_library(vindora_update_protocol STATIC
    ${CMAKE_CURRENT_LIST_DIR}/release_document.cpp
    ${CMAKE_CURRENT_LIST_DIR}/update_endpoint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
    ${CMAKE_CURRENT_LIST_DIR}/updater_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/version_rule.cpp)
  target_link_libraries(vindora_update_protocol
    PUBLIC vindora_base vindora_http vindora_json vindora_semver vindora_url
    PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(vindora_update_protocol PRIVATE VINDORA_UPDATER_VERSION="${PROJECT_VERSION}")
endif()
