# Run by `cmake --install`: copies into BUNDLE_FOLDER the Qt plugins (BUNDLE_PLUGINS), the
# client libraries loaded at run time (BUNDLE_DLOPENED) and every library these and the
# executable need, except those every Debian 12 and Debian 13 desktop has under the same name.
# Each copied library looks for its neighbours in its own folder (run path $ORIGIN), each plugin
# two folders up.

# What the desktop provides, by name; tests/release/CleanRootBundle.sh checks that each one the
# bundle needs is found on both. Bundling these would do harm or nothing. Not here, and so in the
# bundle: libOpenGL (the small vendor-neutral GL dispatch, which GTK's desktops lack: it only
# hands calls to the system's libGLdispatch), libSM and libICE (the X11 plugin's session
# management, not installed with GTK), libunistring (libunistring.so.2 on Debian 12,
# libunistring.so.5 on Debian 13), and ICU (Qt is built against ICU 72, Debian 13 has 76).
set(_system_libraries
    # The C library and the compiler's run-time: bound to the system's loader and kernel.
    ld-linux-x86-64 libc libm libdl libpthread librt libresolv libanl libutil libmvec libnss_.*
    libthread_db libBrokenLocale libgcc_s libstdc\\+\\+
    # Present in every Debian system (minbase): system services' clients and compression.
    libz libsystemd libcap libgcrypt libgpg-error liblz4 liblzma libzstd libuuid libmd
    libpcre2-8
    # OpenSSL 3: on every Debian 13 system (apt needs it) and every Debian 12 desktop (systemd and
    # the Kerberos library of GTK's printing need it). From the system it gets security updates.
    libssl libcrypto
    # The graphics driver stack: must match the machine's drivers.
    libGL libGLX libEGL libGLdispatch libglapi libdrm libgbm libxcb-dri2 libxcb-dri3
    # The X11 client libraries the display server ships with.
    libX11 libX11-xcb libxcb libXau libXdmcp libbsd
    # Fonts and text shaping, and what they are built on: they must agree with the system's
    # font configuration and with each other.
    libfontconfig libfreetype libharfbuzz libexpat libpng16 libbrotlicommon libbrotlidec
    libgraphite2 libglib-2.0)
set(_exclude)
foreach(_name ${_system_libraries})
    list(APPEND _exclude "^${_name}\\.so(\\.[0-9]+)*$")
endforeach()

file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${BUNDLE_EXECUTABLE}
    LIBRARIES ${BUNDLE_DLOPENED}
    MODULES ${BUNDLE_PLUGINS}
    PRE_EXCLUDE_REGEXES ${_exclude}
    RESOLVED_DEPENDENCIES_VAR _resolved
    UNRESOLVED_DEPENDENCIES_VAR _unresolved)
if(_unresolved)
    message(FATAL_ERROR "Libraries not found for the bundle: ${_unresolved}")
endif()

function(bundle_copy source destination runpath)
    # The resolved path is the name the loader asks for (often a link to the versioned file).
    get_filename_component(_name ${source} NAME)
    get_filename_component(_real ${source} REALPATH)
    file(MAKE_DIRECTORY ${destination})
    file(COPY_FILE ${_real} ${destination}/${_name} ONLY_IF_DIFFERENT)
    file(CHMOD ${destination}/${_name} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    execute_process(COMMAND ${BUNDLE_PATCHELF} --set-rpath ${runpath} ${destination}/${_name}
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
        message(FATAL_ERROR "patchelf failed on ${destination}/${_name}")
    endif()
    message(STATUS "Bundled: ${destination}/${_name}")
endfunction()

foreach(_library ${_resolved} ${BUNDLE_DLOPENED})
    bundle_copy(${_library} ${BUNDLE_FOLDER} "$ORIGIN")
endforeach()
foreach(_plugin ${BUNDLE_PLUGINS})
    get_filename_component(_folder ${_plugin} DIRECTORY)
    get_filename_component(_type ${_folder} NAME)
    bundle_copy(${_plugin} ${BUNDLE_FOLDER}/plugins/${_type} "$ORIGIN/../..")
endforeach()
