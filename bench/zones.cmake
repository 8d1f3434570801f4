# The zone table's per-frame cost: one Partition of the demo's crowd and the collision pass's
# 2,709 lookups, with the allocations they make.
if(TARGET benchmark::benchmark)
  add_executable(polyglow-bench-zones ${CMAKE_CURRENT_SOURCE_DIR}/zone_table_bench.cpp)
  target_link_libraries(polyglow-bench-zones PRIVATE pg_collide pg_counting_allocator
                        benchmark::benchmark)
else()
  message(STATUS "Google Benchmark not found: polyglow-bench-zones is not built")
endif()
