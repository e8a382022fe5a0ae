# The project's version (project(VERSION) in the top-level CMakeLists, its one
# place) and the commit it was built from, written at build time so that a
# new commit shows without a new configure:
#   linkinit.version                text: "linkinit 0.1.0 (git 1a2b3c4d5e6f)"
#   generated/linkinit_version.h    LINKINIT_VERSION, LINKINIT_GIT_HASH
# A target that needs the header links linkinit_version.
set(LINKINIT_VERSION_FILE ${CMAKE_BINARY_DIR}/linkinit.version)
set(LINKINIT_VERSION_HEADER ${CMAKE_BINARY_DIR}/generated/linkinit_version.h)
add_custom_target(linkinit_version_files ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DTEXT=${LINKINIT_VERSION_FILE} -DHEADER=${LINKINIT_VERSION_HEADER}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${LINKINIT_VERSION_FILE} ${LINKINIT_VERSION_HEADER}
  COMMENT "Version file"
  VERBATIM)
add_library(linkinit_version INTERFACE)
target_include_directories(linkinit_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
add_dependencies(linkinit_version linkinit_version_files)
