# 32-bit Windows: the release program. This machine cannot run it (64-bit Wine only).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
