# Compiler settings shared by every target of the project.
add_library(vindora_options INTERFACE)
target_compile_options(vindora_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wno-sign-conversion -Wno-missing-field-initializers -Wnon-virtual-dtor -Wold-style-cast)
if(VINDORA_WERROR)
  target_compile_options(vindora_options INTERFACE -Werror)
endif()
# GCC 12 at -O3 (Release builds) takes std::string's own "text" + string for
# an overlapping copy (its bug 105651); that one check would stop them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vindora_options INTERFACE -Wno-restrict)
endif()
if(VINDORA_SANITIZE)
  target_compile_options(vindora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(vindora_options INTERFACE -fsanitize=address,undefined)
endif()
if(VINDORA_TSAN)
  if(VINDORA_SANITIZE)
    message(FATAL_ERROR "VINDORA_TSAN and VINDORA_SANITIZE exclude each other")
  endif()
  target_compile_options(vindora_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vindora_options INTERFACE -fsanitize=thread)
endif()
if(VINDORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VINDORA_SANITIZE OR VINDORA_WINDOWS)
    message(FATAL_ERROR "VINDORA_FUZZ needs a native clang build with VINDORA_SANITIZE=ON")
  endif()
  # Coverage for the fuzzer in every library; the targets link libFuzzer itself.
  target_compile_options(vindora_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
if(VINDORA_WINDOWS)
  target_compile_definitions(vindora_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                             _WIN32_WINNT=0x0A00)
  target_link_options(vindora_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
target_include_directories(vindora_options INTERFACE "${PROJECT_SOURCE_DIR}/src")

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(vindora_options INTERFACE Threads::Threads)

# nlohmann-json is header-only. The cross build takes Debian's headers from a
# folder that holds them alone: all of /usr/include would hide mingw's headers.
if(VINDORA_WINDOWS)
  set(_json_include "${CMAKE_BINARY_DIR}/nlohmann-json-include")
  file(MAKE_DIRECTORY "${_json_include}")
  file(CREATE_LINK /usr/include/nlohmann "${_json_include}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_json_include}")
else()
  find_package(nlohmann_json 3 REQUIRED GLOBAL)
endif()
