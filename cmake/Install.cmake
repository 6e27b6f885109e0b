# `cmake --install` lays out the portable folder that a school copies into the voting program's
# folder: the executable, its catalogue, the guide, the licence, the shortcut script, the icon,
# and one subfolder with every library and Qt plugin a clean Debian 12 desktop lacks. The
# executable finds that subfolder through a relative run path.
set(VIRAVOZEDAVEROV_LIBS_FOLDER viravozedaverov-libs)

# Linked with it already: the build folder has no such subfolder, so nothing changes there.
set_target_properties(viravozedaverov PROPERTIES INSTALL_RPATH "$ORIGIN/${VIRAVOZEDAVEROV_LIBS_FOLDER}"
                                                 BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS viravozedaverov RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/translate/lclstrconsts.pt_BR.po DESTINATION translate)
set(VERSAO ${PROJECT_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/packaging/LEIA-ME.txt ${PROJECT_BINARY_DIR}/LEIA-ME.txt @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LEIA-ME.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/src/app/images/emblem.svg DESTINATION . RENAME viravozedaverov.svg)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/criar-atalho DESTINATION .)

option(BUNDLE_LIBRARIES "Copy the libraries and Qt plugins the tool needs into the installed folder" ON)
if(BUNDLE_LIBRARIES)
    find_program(PATCHELF_PROGRAM patchelf REQUIRED)
    # Loaded at run time from the settings' LibPath; the defaults are found in the bundle.
    find_library(BUNDLE_SQLITE_LIBRARY NAMES libsqlite3.so.0 REQUIRED)
    find_library(BUNDLE_MARIADB_LIBRARY NAMES libmariadb.so.3 REQUIRED)
    # Debian's Qt installs no plugin targets for CMake: the plugins are named by their files.
    set(_plugins
        platforms/libqxcb.so
        imageformats/libqsvg.so
        iconengines/libqsvgicon.so
        # Dead keys and input methods: accents typed on a Brazilian keyboard.
        platforminputcontexts/libcomposeplatforminputcontextplugin.so
        platforminputcontexts/libibusplatforminputcontextplugin.so)
    set(_plugin_files)
    foreach(_plugin ${_plugins})
        set(_file ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${_plugin})
        if(NOT EXISTS ${_file})
            message(FATAL_ERROR "Qt plugin for the bundle not found: ${_file}")
        endif()
        list(APPEND _plugin_files ${_file})
    endforeach()
    install(CODE "
        set(BUNDLE_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:viravozedaverov>\")
        set(BUNDLE_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${VIRAVOZEDAVEROV_LIBS_FOLDER}\")
        set(BUNDLE_PLUGINS \"${_plugin_files}\")
        set(BUNDLE_DLOPENED \"${BUNDLE_SQLITE_LIBRARY};${BUNDLE_MARIADB_LIBRARY}\")
        set(BUNDLE_PATCHELF \"${PATCHELF_PROGRAM}\")
        include(\"${CMAKE_CURRENT_LIST_DIR}/BundleLibraries.cmake\")")
endif()
