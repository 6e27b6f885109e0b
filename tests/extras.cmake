# Extra registrations and properties for single tests. Keep one block per test program.

# TestSqliteFileCopy: a child process runs restores that the test kills or starves of disk space.
add_executable(BackupRestoreChild ${CMAKE_CURRENT_SOURCE_DIR}/backup/BackupRestoreChild.cpp)
target_link_libraries(BackupRestoreChild PRIVATE viravozedaverov_platform)
add_dependencies(TestSqliteFileCopy BackupRestoreChild)
target_compile_definitions(TestSqliteFileCopy PRIVATE BACKUP_RESTORE_CHILD="$<TARGET_FILE:BackupRestoreChild>")

# Support tests: SupportProbe is this library in a program of its own, run renamed, moved or in a
# private PID namespace (names from the executable, program search, ending the voting program).
add_executable(SupportProbe ${CMAKE_CURRENT_SOURCE_DIR}/support/SupportProbe.cpp)
target_link_libraries(SupportProbe PRIVATE viravozedaverov_support viravozedaverov_platform Qt6::Widgets)
foreach(_test TestFilesDFUtils TestFilesLogsUtils TestProcsShellExecute)
    if(TARGET ${_test})
        add_dependencies(${_test} SupportProbe)
        target_compile_definitions(${_test} PRIVATE SUPPORT_PROBE="$<TARGET_FILE:SupportProbe>")
    endif()
endforeach()

# Tests of the windows run from a private copy (runFromPrivateCopy), so that the executable's folder
# (where the tool finds the election database and the marker files) belongs to that test alone.
function(run_from_private_copy test folder define)
    if(TARGET ${test})
        set(_copy ${CMAKE_CURRENT_BINARY_DIR}/${folder}/${test})
        add_custom_command(TARGET ${test} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/${folder}
            COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${test}> ${_copy})
        target_compile_definitions(${test} PRIVATE ${define}="${_copy}")
    endif()
endfunction()
run_from_private_copy(TestBackupWindow backup-window BACKUP_WINDOW_PRIVATE_COPY)
run_from_private_copy(TestFormInicialActions form-inicial FORM_INICIAL_PRIVATE_COPY)
run_from_private_copy(TestMariaDbActions mariadb-actions MARIADB_ACTIONS_PRIVATE_COPY)
run_from_private_copy(TestElectionActions election-actions ELECTION_ACTIONS_PRIVATE_COPY)

# EndToEndMainWindow: the real executable under Xvfb in a prepared election folder, with screenshots.
add_test(NAME EndToEndMainWindow
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/EndToEndMainWindow.sh $<TARGET_FILE:viravozedaverov>
            ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/screenshots)
set_tests_properties(EndToEndMainWindow PROPERTIES
    TIMEOUT 180
    LABELS app
    # Offscreen, as many developers' shells set it: the program must still draw on the Xvfb display.
    ENVIRONMENT "XDG_RUNTIME_DIR=${VIRAVOZEDAVEROV_XDG};LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen")

# EndToEndQuit: the real executable under Xvfb, ended by a close request and by "Voltar para Tulm";
# CloseWindowRequest sends the close request a window manager would send.
find_package(X11 REQUIRED COMPONENTS xcb)
add_executable(CloseWindowRequest ${CMAKE_CURRENT_SOURCE_DIR}/app/CloseWindowRequest.cpp)
target_link_libraries(CloseWindowRequest PRIVATE X11::xcb)
add_test(NAME EndToEndQuit
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/EndToEndQuit.sh $<TARGET_FILE:viravozedaverov>
            ${PROJECT_SOURCE_DIR} $<TARGET_FILE:CloseWindowRequest>)
set_tests_properties(EndToEndQuit PROPERTIES
    TIMEOUT 180
    LABELS app
    ENVIRONMENT "XDG_RUNTIME_DIR=${VIRAVOZEDAVEROV_XDG};LC_ALL=C.UTF-8;QT_QPA_PLATFORM=offscreen")

# CommandLine: --version and --help of the real executable, without a display.
add_test(NAME CommandLine
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/CommandLine.sh $<TARGET_FILE:viravozedaverov> ${PROJECT_VERSION})
set_tests_properties(CommandLine PROPERTIES TIMEOUT 60 LABELS app)

# CriarAtalho: the menu entry that the bundle's criar-atalho writes, validated and launched.
add_test(NAME CriarAtalho COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/CriarAtalho.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(CriarAtalho PROPERTIES TIMEOUT 120 LABELS app)

# TestBackupFaults: the backup window as a program of its own, copied into each test's private folder,
# killed at random moments, starved of disk space and run against read-only mounts.
if(TARGET TestBackupFaults)
    add_executable(BackupWindowChild ${CMAKE_CURRENT_SOURCE_DIR}/reliability/BackupWindowChild.cpp)
    target_link_libraries(BackupWindowChild PRIVATE viravozedaverov_testcommon viravozedaverov_backup
                                                    viravozedaverov_app viravozedaverov_db viravozedaverov_support
                                                    viravozedaverov_platform)
    add_dependencies(TestBackupFaults BackupWindowChild)
    target_compile_definitions(TestBackupFaults PRIVATE BACKUP_WINDOW_CHILD="$<TARGET_FILE:BackupWindowChild>")
    set_tests_properties(TestBackupFaults PROPERTIES TIMEOUT 900)
endif()

# Tests that read gettext catalogues: the parser's own leftovers are not ours to report.
foreach(_test TestPoTranslator TestStartupTexts TestWindowRender)
    if(TEST ${_test})
        set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT
            "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-gettextpo.supp")
    endif()
endforeach()

# CheckLayers: the library order check passes on the tree and catches a library reaching upwards.
add_test(NAME CheckLayers
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/layers/CheckLayers.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
# About a minute of two free cores (a copy configured and preprocessed); more on a loaded machine.
set_tests_properties(CheckLayers PROPERTIES TIMEOUT 600 LABELS layers)

# ScreenReaderNames: the real executable under Xvfb, read through AT-SPI as a screen reader reads it.
add_test(NAME ScreenReaderNames
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/app/ScreenReaderNames.sh $<TARGET_FILE:viravozedaverov> ${PROJECT_SOURCE_DIR})
set_tests_properties(ScreenReaderNames PROPERTIES
    TIMEOUT 240
    LABELS app
    ENVIRONMENT "XDG_RUNTIME_DIR=${VIRAVOZEDAVEROV_XDG};LC_ALL=C.UTF-8")

# A child program that a test kills at random moments; the test finds it through define.
function(kill_test_child test child source library define)
    if(TARGET ${test})
        add_executable(${child} ${CMAKE_CURRENT_SOURCE_DIR}/${source})
        target_link_libraries(${child} PRIVATE ${library})
        add_dependencies(${test} ${child})
        target_compile_definitions(${test} PRIVATE ${define}="$<TARGET_FILE:${child}>")
    endif()
endfunction()
# Server imports, and "Nova Eleição" on the server.
kill_test_child(TestMariaDbDatabaseCopy MariaDbImportChild platform/MariaDbImportChild.cpp viravozedaverov_platform
    MARIADB_IMPORT_CHILD)
kill_test_child(TestMariaDbActions NewElectionChild app/NewElectionChild.cpp viravozedaverov_actions NEW_ELECTION_CHILD)

# WithDisplay: the private display's folder on a fresh /tmp, and nothing of a run left once it is killed.
add_test(NAME WithDisplay COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/WithDisplay.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(WithDisplay PROPERTIES TIMEOUT 240 LABELS scripts)

# TestClusterActions: the server actions on a three-node Galera cluster that the test forms once on
# loopback ports (tens of seconds before the first test); label "cluster".
add_unit_test(${CMAKE_CURRENT_SOURCE_DIR}/cluster/TestClusterActions.cpp)
# Its node kills take minutes in one test function, past QtTest's 5 minutes per function.
set_tests_properties(TestClusterActions PROPERTIES TIMEOUT 1200)
set_property(TEST TestClusterActions APPEND PROPERTY ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=900000")
run_from_private_copy(TestClusterActions cluster-actions CLUSTER_ACTIONS_PRIVATE_COPY)
