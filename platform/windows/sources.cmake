# The Windows backend is the real Win32 API: nothing of ours goes into the
# library; entry.cpp is the program's own.
set(KOLVETX_BACKEND_SOURCES)
