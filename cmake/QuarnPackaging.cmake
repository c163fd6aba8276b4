# Installation of the desktop files and icons, and the Debian package.
#
# Included by the top-level CMakeLists.txt after every subdirectory, so the
# targets exist.  The programs quarn and quarn-shred are installed by their
# own targets; this file adds what belongs to the desktop program (only when
# the Qt program is being built, that is when quarn_resources exists) and sets
# up CPack:  cmake --build build && cd build && cpack -G DEB

set(QUARN_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../resources)
cmake_path(NORMAL_PATH QUARN_RESOURCE_DIR)
set(QUARN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging/debian)
cmake_path(NORMAL_PATH QUARN_PACKAGING_DIR)
set(QUARN_APP_ID org.drevanok.Quarn)

if(TARGET quarn_resources)
  install(FILES ${QUARN_RESOURCE_DIR}/${QUARN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${QUARN_RESOURCE_DIR}/${QUARN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # "Shred with Quarn" in the file managers, system-wide only (nothing in a
  # user's own settings); each passes the items' URIs to `quarn --uris`,
  # which only adds them to the list. Dolphin reads a service menu from a
  # user's own folder only when it has the run bit; the installed one keeps
  # it so that a copy there works as it is. The package's lintian override
  # (packaging/debian/lintian-overrides) says the same, for lintian's
  # executable-not-elf-or-script.
  set(fm ${QUARN_RESOURCE_DIR}/filemanagers)
  install(FILES ${fm}/${QUARN_APP_ID}.servicemenu.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
  install(FILES ${fm}/${QUARN_APP_ID}.nemo_action
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  # GNOME Files, through python3-nautilus (suggested by the package).
  install(FILES ${fm}/quarn_nautilus.py
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nautilus-python/extensions)
  # Caja (through caja-actions, suggested), PCManFM and PCManFM-Qt.
  install(FILES ${fm}/${QUARN_APP_ID}.actions.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions
          RENAME ${QUARN_APP_ID}.desktop)
  # Thunar's "Send To" menu.
  install(FILES ${fm}/${QUARN_APP_ID}.sendto.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto
          RENAME ${QUARN_APP_ID}.desktop)
  install(FILES ${QUARN_PACKAGING_DIR}/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME quarn)
  foreach(size IN ITEMS 16 22 24 32 48 64 128 256)
    install(FILES ${QUARN_RESOURCE_DIR}/icons/${size}x${size}/${QUARN_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${QUARN_RESOURCE_DIR}/icons/${QUARN_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Man pages, installed compressed (gzip -9n: no name, no time stamp, so the
# same page gives the same bytes), and the documents of the package, in the
# folder named after the package, lower case: /usr/share/doc/quarn.
set(QUARN_DOCS_DIR ${CMAKE_CURRENT_LIST_DIR}/../docs)
cmake_path(NORMAL_PATH QUARN_DOCS_DIR)
set(QUARN_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarn)
set(quarn_man_pages ${QUARN_DOCS_DIR}/man/quarn-shred.1)
if(TARGET quarn_resources)
  list(APPEND quarn_man_pages ${QUARN_DOCS_DIR}/man/quarn.1)
endif()
set(quarn_gzipped)
set(quarn_gzipped_man_pages)
foreach(from IN LISTS quarn_man_pages ITEMS ${QUARN_PACKAGING_DIR}/changelog)
  cmake_path(GET from FILENAME name)
  set(to ${CMAKE_BINARY_DIR}/gzipped/${name}.gz)
  add_custom_command(OUTPUT ${to}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gzipped
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${from} ${to}
    DEPENDS ${from} VERBATIM)
  list(APPEND quarn_gzipped ${to})
  if(from IN_LIST quarn_man_pages)
    list(APPEND quarn_gzipped_man_pages ${to})
  endif()
endforeach()
add_custom_target(quarn_gzipped_docs ALL DEPENDS ${quarn_gzipped})
install(FILES ${quarn_gzipped_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUARN_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/gzipped/changelog.gz
        ${QUARN_DOCS_DIR}/report.schema.json
        DESTINATION ${QUARN_PACKAGE_DOC_DIR})

# Checks of the data files, run with the other tests when the tools exist.
if(QUARN_BUILD_TESTS)
  find_program(QUARN_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(QUARN_APPSTREAMCLI appstreamcli)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(QUARN_DESKTOP_FILE_VALIDATE)
    add_test(NAME resources.desktop_entry
             COMMAND ${QUARN_DESKTOP_FILE_VALIDATE}
                     ${QUARN_RESOURCE_DIR}/${QUARN_APP_ID}.desktop)
    # desktop-file-validate reports hints on stdout and still exits 0.
    set_tests_properties(resources.desktop_entry PROPERTIES
      FAIL_REGULAR_EXPRESSION "error:;warning:")
    # Thunar's Send To entry is an application's desktop entry too; the
    # other file managers' formats are their own (filemanager_actions.py).
    add_test(NAME resources.sendto_entry
             COMMAND ${QUARN_DESKTOP_FILE_VALIDATE}
                     ${QUARN_RESOURCE_DIR}/filemanagers/${QUARN_APP_ID}.sendto.desktop)
    set_tests_properties(resources.sendto_entry PROPERTIES
      FAIL_REGULAR_EXPRESSION "error:;warning:")
  endif()
  if(QUARN_APPSTREAMCLI)
    add_test(NAME resources.metainfo
             COMMAND ${QUARN_APPSTREAMCLI} validate --no-net
                     ${QUARN_RESOURCE_DIR}/${QUARN_APP_ID}.metainfo.xml)
  endif()
  if(Python3_Interpreter_FOUND)
    add_test(NAME resources.filemanager_actions
             COMMAND Python3::Interpreter
                     ${PROJECT_SOURCE_DIR}/tests/packaging/filemanager_actions.py
                     ${QUARN_RESOURCE_DIR}/filemanagers)
    add_test(NAME resources.pictures
             COMMAND Python3::Interpreter ${QUARN_RESOURCE_DIR}/art/check_pictures.py)
  endif()
endif()

# --- Debian package -------------------------------------------------------
set(QUARN_PACKAGE_MAINTAINER "Quarn developers <quarn@drevanok.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR Drevanok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUARN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "secure file shredder after DoD 5220.22-M")
set(CPACK_PACKAGE_DESCRIPTION
"${PROJECT_DESCRIPTION}
Quarn destroys files beyond ordinary recovery. Files dropped onto its
window collect in a list; one click wipes every listed file in turn. Each
file is renamed thirteen times in its own folder, overwritten over its whole
length nine times (three passes of the byte 0x50, its complement 0xAF and
random bytes), flushed to the disk after every pattern, and deleted.
.
The package holds the desktop program quarn and the command-line shredder
quarn-shred.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUARN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps finds the libraries the programs link, the Qt 6 runtime
# among them. The Wayland platform plugin is loaded at run time, and only in
# a Wayland session: the window runs on X11 (or XWayland) without it, so it
# is recommended, not required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET quarn_resources)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
  # The file managers' plug-ins that read "Shred with Quarn": suggested
  # only, as a recommendation would pull GObject introspection (and MATE's
  # libraries) onto every desktop.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-nautilus, caja-actions")
endif()

include(CPack)
