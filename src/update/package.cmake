# Package verification and installer hand-over. The signature check needs
# libsodium and the archive extraction libzip; Debian has neither for the
# Windows cross build, which therefore holds the installer files for bare
# packages and the command lines only.
set(_package_dir "${CMAKE_CURRENT_LIST_DIR}")
add_library(vindora_update_package STATIC
  ${_package_dir}/installer.cpp
  ${_package_dir}/installer_command_line.cpp)
target_link_libraries(vindora_update_package PUBLIC vindora_options vindora_base vindora_base64 vindora_platform)
if(VINDORA_WINDOWS)
  target_sources(vindora_update_package PRIVATE ${_package_dir}/installer_archive_unavailable.cpp)
else()
  pkg_check_modules(VINDORA_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  pkg_check_modules(VINDORA_LIBZIP REQUIRED IMPORTED_TARGET libzip)
  target_sources(vindora_update_package PRIVATE
    ${_package_dir}/signature_verifier.cpp
    ${_package_dir}/installer_archive.cpp)
  target_link_libraries(vindora_update_package PRIVATE PkgConfig::VINDORA_SODIUM PkgConfig::VINDORA_LIBZIP)
endif()
