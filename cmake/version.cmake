# PROJECT_VERSION (from the VERSION file) as a header, for every front end
# that states its version in code: link limiter_version and include
# "limiter_version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/limiter_version.h.in
  ${PROJECT_BINARY_DIR}/generated/limiter_version.h @ONLY)
add_library(limiter_version INTERFACE)
target_include_directories(limiter_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
