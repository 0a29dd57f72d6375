# The Windows backend is the real Win32 API; of ours, only what the Linux
# backend does differently. entry.cpp is the program's own.
set(KOLVETX_BACKEND_SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_lock.cpp ${CMAKE_CURRENT_LIST_DIR}/name_swap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/name_look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notes.cpp)
