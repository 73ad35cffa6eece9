# The Debian package, made by CPack from the install rules: `cmake --build build --target package`
# writes build/quorvane-voziz_<version>_<arch>.deb. Besides the plug-ins and programs it carries
# what a desktop system expects: the Standalone's menu entry and icon, the manual pages, the
# render tool's bash completion, the licence and a changelog.

include(GNUInstallDirs)

set(VOZIZ_PACKAGE_NAME quorvane-voziz)

# The menu icon is the brand logo's square mark: the same artwork, cut to its first 44 x 44.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/resources/quorvane-logo.svg" voziz_logo)
string(REPLACE "width=\"282\" height=\"44\" viewBox=\"0 0 282 44\"" "width=\"44\" height=\"44\" viewBox=\"0 0 44 44\""
       voziz_icon "${voziz_logo}")
if(voziz_icon STREQUAL voziz_logo)
    message(FATAL_ERROR "resources/quorvane-logo.svg changed size: cut the icon from it anew")
endif()
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VOZIZ_PACKAGE_NAME}.svg" "${voziz_icon}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/quorvane-logo.svg")

# Debian keeps changelogs and hand-written manual pages compressed, with no time stamp inside.
find_program(VOZIZ_GZIP gzip REQUIRED)
configure_file(resources/changelog.in "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" @ONLY)
foreach(file "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog" "${CMAKE_CURRENT_SOURCE_DIR}/resources/${VOZIZ_PACKAGE_NAME}.1")
    get_filename_component(name "${file}" NAME)
    execute_process(COMMAND "${VOZIZ_GZIP}" -9 -n -c "${file}"
                    OUTPUT_FILE "${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${CMAKE_CURRENT_SOURCE_DIR}/resources/changelog.in" "${CMAKE_CURRENT_SOURCE_DIR}/resources/${VOZIZ_PACKAGE_NAME}.1")

install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/${VOZIZ_PACKAGE_NAME}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/applications" COMPONENT programs)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VOZIZ_PACKAGE_NAME}.svg"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps" COMPONENT programs)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/${VOZIZ_PACKAGE_NAME}.1.gz" "${VOZIZ_RENDER_MANUAL_PAGE}.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT programs)
install(FILES "${VOZIZ_RENDER_COMPLETION}" RENAME voziz-render
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" COMPONENT programs)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/copyright" "${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${VOZIZ_PACKAGE_NAME}" COMPONENT programs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VOZIZ_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quorvane <packages@quorvane.audio>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tape delay and reverb audio effect (VST3, LV2, standalone)")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A stereo audio effect: a driven, tempo-synced tape delay and an eight-line\n"
    "feedback-delay-network reverb with pre-delay beside the untouched dry\n"
    "signal, with twenty-three automatable parameters and eight factory presets.\n"
    "\n"
    "This package contains the VST3 and LV2 plug-ins, the standalone application\n"
    "and voziz-render, a command-line tool that runs audio files through the\n"
    "effect.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# One package of everything installed by default (the per-user bundle components are not).
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.audio")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's lettering is DejaVu Sans, looked up by name; its narrowest texts take the condensed
# cut where it is installed and a narrowed regular face where it is not.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)

include(CPack)
