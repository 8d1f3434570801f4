# The collision implementations the benchmarks compare, and the agreement check between them.
# Box2D and Chipmunk are looked for as ordinary system libraries; one that is missing is
# compiled out, and the benchmark says so when it runs.

find_path(POLYGLOW_BOX2D_INCLUDE box2d/b2_dynamic_tree.h)
find_library(POLYGLOW_BOX2D_LIBRARY box2d)
find_path(POLYGLOW_CHIPMUNK_INCLUDE chipmunk/chipmunk.h)
find_library(POLYGLOW_CHIPMUNK_LIBRARY chipmunk)

# The workload is the demo's own crowd and motion, so the harness waits for the demo library.
if(TARGET pg_app)
  add_library(pg_bench STATIC
    workload.cpp        # the demo's crowd at a chosen size, and its motion
    impl.cpp            # the list of implementations
    impl_polyglow.cpp   # partition and collision pass; pairs read from the zone table
    impl_grid.cpp       # a plain integer grid over polyglow's shapes feeding Collide
    impl_flat.cpp       # the floor: flat arrays in cell order, the same rotation and edge test
    impl_brute.cpp      # every pair by Collide
    impl_box2d.cpp      # Box2D's dynamic tree, with b2TestOverlap or with Collide
    impl_chipmunk.cpp   # Chipmunk's spatial hash, with cpShapesCollide or with Collide
    agreement.cpp       # the check that all of them find the same pairs
  )
  target_link_libraries(pg_bench PUBLIC pg_app)

  if(POLYGLOW_BOX2D_INCLUDE AND POLYGLOW_BOX2D_LIBRARY)
    target_include_directories(pg_bench SYSTEM PRIVATE ${POLYGLOW_BOX2D_INCLUDE})
    target_link_libraries(pg_bench PRIVATE ${POLYGLOW_BOX2D_LIBRARY})
    target_compile_definitions(pg_bench PRIVATE POLYGLOW_BENCH_BOX2D)
  else()
    message(STATUS "Box2D not found: the benchmarks will skip it")
  endif()
  if(POLYGLOW_CHIPMUNK_INCLUDE AND POLYGLOW_CHIPMUNK_LIBRARY)
    target_include_directories(pg_bench SYSTEM PRIVATE ${POLYGLOW_CHIPMUNK_INCLUDE})
    target_link_libraries(pg_bench PRIVATE ${POLYGLOW_CHIPMUNK_LIBRARY})
    target_compile_definitions(pg_bench PRIVATE POLYGLOW_BENCH_CHIPMUNK)
  else()
    message(STATUS "Chipmunk not found: the benchmarks will skip it")
  endif()
endif()
