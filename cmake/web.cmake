# The WebAssembly build (Emscripten, `cmake --preset web`): the demo linked for a web page, the
# trace tool and the frame benchmark for node. SDL2, SDL2_ttf, libpng, freetype and zlib come
# from scripts/web-deps, built from Debian's source packages into the prefix the preset names.

# The four-lane collision body becomes wasm SIMD; every lane rounds as the scalar operation does.
add_compile_options(-msimd128)
# SDL2's headers as -I, not -isystem: Emscripten puts its own SDL 1.2 among the system headers,
# and <SDL.h> must find SDL2's.
set(CMAKE_NO_SYSTEM_FROM_IMPORTED ON)

# pg_web_link(TARGET OPTIONS...): link options of one of the programs.
function(pg_web_link target)
  if(TARGET ${target})
    target_link_options(${target} PRIVATE -sALLOW_MEMORY_GROWTH=1 ${ARGN})
  endif()
endfunction()

# The collision library's own tests built for node, where it runs its portable lanes: GoogleTest
# from the sources Debian's googletest package ships (libgtest-dev brings them), without threads.
set(POLYGLOW_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, for the wasm tests")
if(EXISTS ${POLYGLOW_GTEST_SOURCE}/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${POLYGLOW_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest is not ours to hold to our warnings.
  target_compile_options(gtest PRIVATE -Wno-error)
  target_compile_options(gtest_main PRIVATE -Wno-error)
  add_executable(polyglow-collide-tests ${PROJECT_SOURCE_DIR}/tests/shapes/transform_test.cpp
                 ${PROJECT_SOURCE_DIR}/tests/shapes/geometry_test.cpp
                 ${PROJECT_SOURCE_DIR}/tests/shapes/collide_test.cpp)
  target_link_libraries(polyglow-collide-tests PRIVATE pg_collide gtest gtest_main)
else()
  message(STATUS "GoogleTest's sources not found: the wasm collide tests are not built")
endif()

# Applied once every target exists, at the end of the top-level CMakeLists.txt.
function(pg_web_link_programs)
  # The page: the demo's loop runs as it stands, each present yielding to the browser through
  # Asyncify. The page's own HTML lives in web/ and loads polyglow.js.
  pg_web_link(polyglow -sENVIRONMENT=web -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536)
  # The tools read and write the machine's files straight through node.
  pg_web_link(polyglow-trace -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
  pg_web_link(polyglow-bench-frames -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
  pg_web_link(polyglow-bench-export -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
  pg_web_link(polyglow-collide-tests -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
endfunction()
cmake_language(DEFER CALL pg_web_link_programs)
