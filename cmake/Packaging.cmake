# Install rules and the Debian package. Included last from the top-level CMakeLists.txt, so every
# program target exists; the rules name targets and files only, so the folders that build them
# stay free of installation details.
#
#   cmake --install build --prefix /usr/local     the programs, their data, the desktop files
#   cpack --config build/CPackConfig.cmake -G DEB the package zvit_<version>_<arch>.deb
#
# A program finds its data beside itself in a build tree (build/bin/) and in
# <prefix>/share/zvit once installed into <prefix>/bin (platform/data_folder.h); nothing is
# written into the prefix at run time: settings and logs go to the user's configuration folders.
include(GNUInstallDirs)

set(ZVIT_DATA_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/zvit)
set(ZVIT_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The programs; zvitdb makes the empty or the demo database folder the client works on.
foreach(program Kelpak zvitprep zvitdb)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
endforeach()
if(TARGET zvitprep)
    target_compile_definitions(zvitprep PRIVATE ZVIT_VERSION="${PROJECT_VERSION}")
endif()

# Read-only data: the client's defaults file (wherever the client keeps it now) and the check
# report layouts a reporting structure starts from.
foreach(folder client/base client/shell)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${folder}/Local_Ormena.defaults.ini)
        install(FILES ${PROJECT_SOURCE_DIR}/${folder}/Local_Ormena.defaults.ini
                DESTINATION ${ZVIT_DATA_INSTALL_DIR} COMPONENT runtime)
        break()
    endif()
endforeach()
file(GLOB zvit_layouts ${PROJECT_SOURCE_DIR}/client/formulas/layouts/*.frf)
if(zvit_layouts)
    install(FILES ${zvit_layouts} DESTINATION ${ZVIT_DATA_INSTALL_DIR}/layouts COMPONENT runtime)
endif()
# The archiver's language file and solid-group list are optional and none ships yet.
# The format modules go where Kelpak looks for them: the folder Formats beside the program.
if(TARGET tar_format)
    install(TARGETS tar_format LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR}/Formats COMPONENT runtime)
endif()
# Kelpak's windows: a module it loads from <libdir>/zvit when it shows them (beside the program
# in a build tree).
if(TARGET kelpak_windows)
    install(TARGETS kelpak_windows LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zvit COMPONENT runtime)
endif()
# The self-extracting module lies next to Kelpak, where -sfx and S look for "default.sfx".
if(TARGET kelpak_sfx)
    install(TARGETS kelpak_sfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

# Desktop integration: menu entries, icons, the .qza file type, the software-centre entry,
# manual pages and bash completion.
install(FILES ${ZVIT_PACKAGING_DIR}/ua.zvit.zvitprep.desktop ${ZVIT_PACKAGING_DIR}/ua.zvit.Kelpak-extract.desktop
              ${ZVIT_PACKAGING_DIR}/ua.zvit.Kelpak-test.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/zvitprep.svg ${ZVIT_PACKAGING_DIR}/Kelpak.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/zvit-qza.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/ua.zvit.zvitprep.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/Kelpak.1 ${ZVIT_PACKAGING_DIR}/zvitprep.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/Kelpak.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME Kelpak COMPONENT runtime)
install(FILES ${ZVIT_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The Debian package. Library dependencies come from dpkg-shlibdeps; the Qt platform plugins are
# loaded at run time, so no library names them and they are listed by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zvit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "zvit")
set(CPACK_PACKAGE_CONTACT "zvit maintainers <maintainers@zvit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reporting workstation and its QZA archiver")
set(CPACK_PACKAGE_DESCRIPTION
    "zvitprep is the reporting client: the accountant fills the forms of a reporting period, checks them with control formulas, prints check reports and moves the reporting to removable media or an FTP server. Kelpak is the archiver it uses, with its own QZA format.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The checks of the installed form: the package's contents and a start from a throw-away root,
# the desktop files against their validators, the manual pages through groff.
if(BUILD_TESTING)
    # The package is checked whole, so only a tree that builds every program makes it.
    if(TARGET Kelpak AND TARGET zvitprep AND TARGET zvitdb)
        add_test(NAME package
                 COMMAND ${ZVIT_PACKAGING_DIR}/check-package.sh ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/package-test)
        set_tests_properties(package PROPERTIES LABELS package SKIP_RETURN_CODE 77)
    endif()
    add_test(NAME desktop_files COMMAND ${ZVIT_PACKAGING_DIR}/check-desktop-files.sh ${ZVIT_PACKAGING_DIR})
    add_test(NAME manual_pages COMMAND ${ZVIT_PACKAGING_DIR}/check-manual-pages.sh ${ZVIT_PACKAGING_DIR})
    set_tests_properties(desktop_files manual_pages PROPERTIES LABELS package SKIP_RETURN_CODE 77)
    # Two tests start the built client on the console only; no display may be needed.
    if(TARGET zvitprep)
        add_test(NAME zvitprep_console_help COMMAND zvitprep --help)
        add_test(NAME zvitprep_console_version COMMAND zvitprep --version)
        set_tests_properties(zvitprep_console_help zvitprep_console_version PROPERTIES
            LABELS package ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;QT_QPA_PLATFORM=")
        set_tests_properties(zvitprep_console_help PROPERTIES PASS_REGULAR_EXPRESSION "--ini-dir")
        set_tests_properties(zvitprep_console_version PROPERTIES PASS_REGULAR_EXPRESSION "^zvitprep ${PROJECT_VERSION}")
    endif()
endif()
