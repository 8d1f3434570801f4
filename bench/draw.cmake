# The drawing's CPU cost: queuing the glow quads, submitting them, the grid, and the demo's work
# section with and without drawing.
if(TARGET pg_bench AND TARGET benchmark::benchmark)
  add_executable(polyglow-bench-draw ${CMAKE_CURRENT_SOURCE_DIR}/draw_bench.cpp)
  target_link_libraries(polyglow-bench-draw PRIVATE pg_bench benchmark::benchmark)
else()
  message(STATUS "Google Benchmark or the benchmark workload missing: polyglow-bench-draw is not built")
endif()
