# Build-time embedding of data into the program through tools/embed_assets.
include_guard(GLOBAL)

# vindora_embed(<target> OUTPUT <file.cpp> ARGS <embed_assets arguments...> DEPENDS <inputs...>)
# Generates the source file and adds it to the target.
function(vindora_embed target)
  cmake_parse_arguments(arg "" "OUTPUT" "ARGS;DEPENDS" ${ARGN})
  add_custom_command(
    OUTPUT "${arg_OUTPUT}"
    COMMAND vindora_embed_assets --output "${arg_OUTPUT}" ${arg_ARGS}
    DEPENDS vindora_embed_assets ${arg_DEPENDS}
    COMMENT "Embedding data into ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${arg_OUTPUT}")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

# vindora_embed_assets(<target> NAME <c++ name> FILES <page.html...> [HASHES_FROM <page.html...>])
# Defines `vindora::config::AssetTable <c++ name>()` in <target>: each page under
# the key "/<file name>", Brotli-compressed, with the hashes of its inline scripts.
# HASHES_FROM, one file for each of FILES, lists the hashes of another page's
# scripts instead (for tests of a page whose script does not match its hash).
function(vindora_embed_assets target)
  cmake_parse_arguments(arg "" "NAME" "FILES;HASHES_FROM" ${ARGN})
  if(NOT arg_NAME OR NOT arg_FILES)
    message(FATAL_ERROR "vindora_embed_assets: NAME and FILES are required")
  endif()
  list(LENGTH arg_FILES count)
  list(LENGTH arg_HASHES_FROM hash_count)
  if(arg_HASHES_FROM AND NOT count EQUAL hash_count)
    message(FATAL_ERROR "vindora_embed_assets: HASHES_FROM needs one file for each of FILES")
  endif()
  set(index 0)
  set(args --table "${arg_NAME}")
  set(inputs)
  foreach(file IN LISTS arg_FILES)
    get_filename_component(path "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    list(APPEND args --page "/${name}=${path}")
    list(APPEND inputs "${path}")
    if(arg_HASHES_FROM)
      list(GET arg_HASHES_FROM ${index} other)
      get_filename_component(other "${other}" ABSOLUTE)
      list(APPEND args --hashes-from "${other}")
      list(APPEND inputs "${other}")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  string(REPLACE "::" "_" stem "${arg_NAME}")
  vindora_embed(${target} OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp" ARGS ${args} DEPENDS ${inputs})
endfunction()
