# The Linux backend: our own stand-ins for the Win32 calls the core makes.
# entry.cpp is the program's own, outside the library the tests link.
set(KOLVETX_BACKEND_SOURCES
    desktop_ui.cpp
    errors.cpp
    file_handles.cpp
    file_lock.cpp
    file_names.cpp
    file_open.cpp
    file_ownership.cpp
    file_replace.cpp
    find.cpp
    folders.cpp
    interrupts.cpp
    kdialog_ui.cpp
    language.cpp
    message_box.cpp
    name_look.cpp
    open_dialog.cpp
    owners.cpp
    launchers/heroic_json.cpp
    launchers/launcher_file.cpp
    launchers/launcher_yaml.cpp
    launchers/steam_vdf.cpp
    prefix_search.cpp
    process.cpp
    refused_calls.cpp
    registry_key_scan.cpp
    registry.cpp
    safe_places.cpp
    terminal_ui.cpp
    text.cpp
    ui.cpp
    untimed_reads.cpp
    window.cpp
    wine_paths.cpp
    wine_programs.cpp
    wine_registry_names.cpp
    wine_registry_reader.cpp
    wine_registry_store.cpp
    wine_registry_writer.cpp
    zenity_ui.cpp)
list(TRANSFORM KOLVETX_BACKEND_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# libyaml reads the launchers' YAML files. Linked from its static archive,
# so the program stays one file that runs without it installed; a program
# whose KOLVETX_SYSTEM_YAML property is set (the Debian package's, which
# Debian's own libyaml then keeps up to date) links the shared library.
find_library(KOLVETX_LIBYAML_STATIC NAMES libyaml.a REQUIRED)
find_library(KOLVETX_LIBYAML_SHARED NAMES yaml REQUIRED)
set(KOLVETX_BACKEND_LIBRARIES
    "$<IF:$<BOOL:$<TARGET_PROPERTY:KOLVETX_SYSTEM_YAML>>,${KOLVETX_LIBYAML_SHARED},${KOLVETX_LIBYAML_STATIC}>")
