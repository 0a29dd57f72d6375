# cmake -DPROGRAM=... -DVERSION=... -DIN=... -DOUT=... -P portable_readme.cmake
# Writes the portable archive's read-me with the newest C library version the
# program's symbols ask for: the oldest system it runs on.
execute_process(COMMAND objdump -T ${PROGRAM} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)*" versions "${symbols}")
set(KOLVETX_GLIBC 0)
foreach(version IN LISTS versions)
    string(REPLACE "GLIBC_" "" version ${version})
    if(version VERSION_GREATER KOLVETX_GLIBC)
        set(KOLVETX_GLIBC ${version})
    endif()
endforeach()
set(PROJECT_VERSION ${VERSION})
configure_file(${IN} ${OUT} @ONLY)
