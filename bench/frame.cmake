# The per-frame measurements: the Google Benchmark run of every implementation, the motion and
# the drawing, and the plain command that runs a given number of frames of one implementation
# (for callgrind).
if(TARGET pg_bench)
  add_executable(polyglow-bench-frames frames.cpp)
  target_link_libraries(polyglow-bench-frames PRIVATE pg_bench)
  # The crowd written out for the collision libraries of the browser, measured under node.
  add_executable(polyglow-bench-export export_crowd.cpp)
  target_link_libraries(polyglow-bench-export PRIVATE pg_bench)

  if(TARGET benchmark::benchmark)
    add_executable(polyglow-bench benchmarks.cpp)
    target_link_libraries(polyglow-bench PRIVATE pg_bench benchmark::benchmark)
  else()
    message(STATUS "Google Benchmark not found: polyglow-bench is not built")
  endif()
endif()

# One core's read and write bandwidth far past the caches, for the frame's limit.
add_executable(polyglow-bandwidth bandwidth.cpp)
