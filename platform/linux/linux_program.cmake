# The Linux program: its version for --version, and what cmake --install puts
# under the prefix so a desktop can start it: bin/kolvetx, a desktop entry
# naming that very program, an icon and the manual page. With
# KOLVETX_PACKAGES (the linux-release preset) the package target also makes
# the Debian package and a portable archive.
target_compile_definitions(kolvetx PRIVATE KOLVETX_VERSION="${PROJECT_VERSION}")
target_sources(kolvetx PRIVATE ${KOLVETX_BACKEND_DIR}/check.cpp)

set(KOLVETX_PACKAGE_DIR ${CMAKE_CURRENT_LIST_DIR}/package)
set(KOLVETX_PACKAGE_BUILD ${CMAKE_BINARY_DIR}/package)

# Manual pages are installed compressed, as man-db and Debian expect; -n keeps
# the file the same from build to build.
configure_file(${KOLVETX_PACKAGE_DIR}/kolvetx.1.in ${KOLVETX_PACKAGE_BUILD}/kolvetx.1 @ONLY)
add_custom_command(
    OUTPUT ${KOLVETX_PACKAGE_BUILD}/kolvetx.1.gz
    COMMAND gzip -9nf -k ${KOLVETX_PACKAGE_BUILD}/kolvetx.1
    DEPENDS ${KOLVETX_PACKAGE_BUILD}/kolvetx.1
    VERBATIM)
add_custom_target(kolvetx_manual ALL DEPENDS ${KOLVETX_PACKAGE_BUILD}/kolvetx.1.gz)

install(TARGETS kolvetx RUNTIME DESTINATION bin COMPONENT program)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT program)
install(FILES ${KOLVETX_PACKAGE_BUILD}/kolvetx.1.gz DESTINATION share/man/man1 COMPONENT program)
# The prefix is known only at install time (cmake --install --prefix), so the
# entry is written then and installed as any file is (kept in the install
# manifest). A relative prefix is made whole; characters the entry's Exec
# line would have to escape are refused rather than written wrong.
install(CODE "
    get_filename_component(KOLVETX_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/kolvetx\" ABSOLUTE)
    if(KOLVETX_INSTALLED_PROGRAM MATCHES \"[\\\"`$%\\\\]\")
        message(FATAL_ERROR \"The install prefix holds a character a desktop entry cannot name plainly: \${KOLVETX_INSTALLED_PROGRAM}\")
    endif()
    set(KOLVETX_EXEC \"\\\"\${KOLVETX_INSTALLED_PROGRAM}\\\"\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.desktop.in\"
                   \"${KOLVETX_PACKAGE_BUILD}/installed/kolvetx.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/applications\" TYPE FILE
         FILES \"${KOLVETX_PACKAGE_BUILD}/installed/kolvetx.desktop\")
" COMPONENT program)

option(KOLVETX_PACKAGES "Make the Debian package and the portable archive (the package target)" OFF)
if(NOT KOLVETX_PACKAGES)
    return()
endif()
set_target_properties(kolvetx PROPERTIES KOLVETX_SYSTEM_YAML ON)

# The portable program: the same program with the C++ runtime linked in, so
# it needs only the C library of the system it lands on.
add_executable(kolvetx_portable ${KOLVETX_BACKEND_DIR}/entry.cpp ${KOLVETX_BACKEND_DIR}/check.cpp)
target_link_libraries(kolvetx_portable PRIVATE kolvetx_core kolvetx_backend_internals kolvetx_warnings)
target_compile_definitions(kolvetx_portable PRIVATE KOLVETX_VERSION="${PROJECT_VERSION}")
target_link_options(kolvetx_portable PRIVATE -static-libstdc++ -static-libgcc)
set_target_properties(kolvetx_portable PROPERTIES OUTPUT_NAME kolvetx RUNTIME_OUTPUT_DIRECTORY
                                                                      ${KOLVETX_PACKAGE_BUILD}/portable)
# Its read-me names the oldest C library it runs on, read from the linked file.
add_custom_command(
    TARGET kolvetx_portable
    POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:kolvetx_portable> -DVERSION=${PROJECT_VERSION}
            -DIN=${KOLVETX_PACKAGE_DIR}/readme.txt.in -DOUT=${KOLVETX_PACKAGE_BUILD}/portable/README.txt -P
            ${KOLVETX_PACKAGE_DIR}/portable_readme.cmake
    VERBATIM)
set(KOLVETX_EXEC kolvetx)
configure_file(${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.desktop.in ${KOLVETX_PACKAGE_BUILD}/portable/kolvetx.desktop
               @ONLY)
# Only the package target installs these: a plain cmake --install leaves them out.
install(TARGETS kolvetx_portable RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES ${KOLVETX_PACKAGE_BUILD}/portable/kolvetx.desktop ${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.svg
              ${KOLVETX_PACKAGE_BUILD}/portable/README.txt DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)

# What Debian asks of every package: its copyright and its changelog.
configure_file(${KOLVETX_PACKAGE_DIR}/changelog.in ${KOLVETX_PACKAGE_BUILD}/changelog @ONLY)
add_custom_command(
    OUTPUT ${KOLVETX_PACKAGE_BUILD}/changelog.gz
    COMMAND gzip -9nf -k ${KOLVETX_PACKAGE_BUILD}/changelog
    DEPENDS ${KOLVETX_PACKAGE_BUILD}/changelog
    VERBATIM)
add_custom_target(kolvetx_changelog ALL DEPENDS ${KOLVETX_PACKAGE_BUILD}/changelog.gz)
install(FILES ${KOLVETX_PACKAGE_DIR}/copyright ${KOLVETX_PACKAGE_BUILD}/changelog.gz DESTINATION share/doc/kolvetx
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME kolvetx)
set(CPACK_PACKAGE_VENDOR KolvetX)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KolvetX maintainers <maintainers@users.noreply.c-seed-0e80cb16.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patches the save file of the game KOLVET in its Wine prefix")
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
# Each package is one file of the components per_generator.cmake names.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's games section is for games themselves (in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description; cpack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KolvetX finds the game's folder in the registry of the Wine prefix the game
is installed in (Steam's Proton, Lutris, Bottles, Heroic, PlayOnLinux or a
plain prefix), sets bytes 608-991 of its save file to 0xFF and keeps the old
file beside it as a backup. It shows its messages on the terminal or in the
desktop's dialogs.")
# Which files each package holds, and where: settled per generator.
set(CPACK_PROJECT_CONFIG_FILE ${KOLVETX_PACKAGE_DIR}/per_generator.cmake)
set(CPACK_KOLVETX_PORTABLE_NAME KolvetX-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
include(CPack)
