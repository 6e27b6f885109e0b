# The one version, from project(), reaches the code through a generated header (AppVersion.h).
configure_file(${CMAKE_CURRENT_LIST_DIR}/AppVersion.h.in ${PROJECT_BINARY_DIR}/generated/AppVersion.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)
