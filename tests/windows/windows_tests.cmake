# The suite under Wine in a 64-bit prefix, through scripts/wine-run (the
# toolchain's emulator); the 32-bit build's where 32-bit Wine runs. Wine takes its ANSI code page from the locale: the suite runs in
# code page 932, as on a Japanese Windows, and the tests of the boxes, the
# dialog and the files run again in 1252 to show the boxes still read right.
# All tests share one Wine prefix and its registry keys: one at a time.
gtest_discover_tests(kolvetx_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES ENVIRONMENT LC_ALL=ja_JP.UTF-8 RESOURCE_LOCK kolvetx_wine_prefix)

add_test(NAME CodePage1252.BoxesDialogAndFiles
         COMMAND kolvetx_tests
                 --gtest_filter=CodePage.*:LanguageOnWindows.*:PatchRunOnWindows.*:SaveThatCannotBeReplaced.*:ReaderOnRealRegistry.Missing*:SaveBytes.*)
set_tests_properties(CodePage1252.BoxesDialogAndFiles PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8 RESOURCE_LOCK
                                                                  kolvetx_wine_prefix TIMEOUT 600)
