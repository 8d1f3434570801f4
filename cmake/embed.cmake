# pg_embed_bytes(SOURCE FILE DEFINE): where .incbin is unavailable (WebAssembly), FILE's bytes
# are generated as an array initializer at build time, and SOURCE is compiled with DEFINE naming
# the generated file, which it includes inside an array's braces.
function(pg_embed_bytes source file define)
  get_filename_component(name "${file}" NAME)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.inc")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/embedded"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -P
            ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    DEPENDS "${file}" ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
    COMMENT "Embedding ${name}")
  set_source_files_properties(${source} PROPERTIES
    COMPILE_DEFINITIONS "${define}=\"${output}\""
    OBJECT_DEPENDS "${output}")
endfunction()
