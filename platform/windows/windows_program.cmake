# The Windows program: a GUI-subsystem executable with its version resource and
# manifest, and the players' ZIP (cmake --build --preset windows-x86 --target package).
enable_language(RC)

target_sources(kolvetx PRIVATE ${CMAKE_CURRENT_LIST_DIR}/kolvetx.rc)
# No console window: the user sees only message boxes and the file dialog.
target_link_options(kolvetx PRIVATE -mwindows)
set_property(
    SOURCE ${CMAKE_CURRENT_LIST_DIR}/kolvetx.rc
    APPEND
    PROPERTY COMPILE_DEFINITIONS
             KOLVETX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} KOLVETX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
             KOLVETX_VERSION_PATCH=${PROJECT_VERSION_PATCH} KOLVETX_VERSION_TEXT=${PROJECT_VERSION})
# The manifest is a dependency of the resource the compiler cannot see.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/kolvetx.rc APPEND PROPERTY OBJECT_DEPENDS
                                                                     ${CMAKE_CURRENT_LIST_DIR}/kolvetx.manifest)

# Players read the read-me on Windows: CRLF line ends, the version filled in.
configure_file(${CMAKE_SOURCE_DIR}/docs/players-readme.txt ${CMAKE_BINARY_DIR}/players/readme.txt @ONLY
               NEWLINE_STYLE CRLF)

install(TARGETS kolvetx RUNTIME DESTINATION . COMPONENT player)
install(FILES ${CMAKE_BINARY_DIR}/players/readme.txt DESTINATION . COMPONENT player)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KOLVETX_PACKAGE_PLATFORM win64)
else()
    set(KOLVETX_PACKAGE_PLATFORM win32)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME KolvetX)
set(CPACK_PACKAGE_VENDOR KolvetX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME KolvetX-${PROJECT_VERSION}-${KOLVETX_PACKAGE_PLATFORM})
# Only the program and its read-me: test and tool targets stay out of the ZIP.
set(CPACK_COMPONENTS_ALL player)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
