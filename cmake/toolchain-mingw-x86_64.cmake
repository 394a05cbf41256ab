# 64-bit Windows (x64): the CLAP plug-in and its tests.
set(MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw_cross.cmake)
