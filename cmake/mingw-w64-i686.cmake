# 32-bit Windows: the release program. Its tests run under Wine where the
# kernel runs i386 programs (wine64 hands a 32-bit program to Wine's 32-bit loader).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
