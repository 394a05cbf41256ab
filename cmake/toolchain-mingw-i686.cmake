# 32-bit Windows: the effect module's DLL and its tests.
set(MINGW_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_cross.cmake)
