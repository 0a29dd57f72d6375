# The Linux program: its version for --version, and what cmake --install puts
# under the prefix so a desktop can start it: bin/kolvetx, a desktop entry
# naming that very program, and an icon.
target_compile_definitions(kolvetx PRIVATE KOLVETX_VERSION="${PROJECT_VERSION}")

install(TARGETS kolvetx RUNTIME DESTINATION bin)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.svg DESTINATION share/icons/hicolor/scalable/apps)
# The prefix is known only at install time (cmake --install --prefix).
# A relative prefix is made whole; characters the entry's Exec line would
# have to escape are refused rather than written wrong.
install(CODE "
    get_filename_component(KOLVETX_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/bin/kolvetx\" ABSOLUTE)
    if(KOLVETX_INSTALLED_PROGRAM MATCHES \"[\\\"`$%\\\\]\")
        message(FATAL_ERROR \"The install prefix holds a character a desktop entry cannot name plainly: \${KOLVETX_INSTALLED_PROGRAM}\")
    endif()
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/desktop/kolvetx.desktop.in\"
                   \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/kolvetx.desktop\" @ONLY)
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/kolvetx.desktop\")
")
