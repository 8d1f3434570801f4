# Installing the libraries, their headers and the programs, with a package that
# find_package(polyglow CONFIG) reads. Two export sets, so that a user of the collision library
# alone needs none of the platform's libraries:
#   collide   polyglow::collide
#   platform  polyglow::platform, polyglow::counting_allocator, polyglow::draw, polyglow::assets,
#             and the programs polyglow::polyglow and polyglow::trace
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(POLYGLOW_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/polyglow)
# Headers keep their folders ("shapes/ipoly.h") under an include folder of polyglow's own, and
# the umbrella header beside them is "polyglow/polyglow.h" from the include folder itself.
set(POLYGLOW_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/polyglow)

install(TARGETS pg_collide EXPORT polyglowCollideTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        FILE_SET HEADERS DESTINATION ${POLYGLOW_INSTALL_INCLUDEDIR}
        FILE_SET generated DESTINATION ${POLYGLOW_INSTALL_INCLUDEDIR}
        FILE_SET umbrella DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT polyglowCollideTargets NAMESPACE polyglow::
        DESTINATION ${POLYGLOW_INSTALL_CMAKEDIR})

# The demo's libraries and programs, when built.
if(POLYGLOW_BUILD_DEMO)
  set(polyglow_platform_targets pg_platform pg_counting_allocator pg_draw pg_assets polyglow)
  if(TARGET polyglow-trace)
    list(APPEND polyglow_platform_targets polyglow-trace)
  endif()
  install(TARGETS ${polyglow_platform_targets} EXPORT polyglowPlatformTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          FILE_SET HEADERS DESTINATION ${POLYGLOW_INSTALL_INCLUDEDIR})
  install(EXPORT polyglowPlatformTargets NAMESPACE polyglow::
          DESTINATION ${POLYGLOW_INSTALL_CMAKEDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/polyglow)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/polyglowConfig.cmake.in
  ${PROJECT_BINARY_DIR}/polyglowConfig.cmake
  INSTALL_DESTINATION ${POLYGLOW_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/polyglowConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/polyglowConfig.cmake
              ${PROJECT_BINARY_DIR}/polyglowConfigVersion.cmake
        DESTINATION ${POLYGLOW_INSTALL_CMAKEDIR})
