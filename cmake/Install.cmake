# Installing Corvidane as a desktop program, and its Debian package.
#
#   <prefix>/bin                         corvidane, corvidane-cli
#   <libdir>/corvidane                   the Source Manager library and its
#                                        worker process (private to the program)
#   <datadir>/corvidane                  the help file
#   <datadir>/applications, icons/hicolor, mime/packages, metainfo
#                                        the desktop entry, icon, file type and
#                                        AppStream description
#   <mandir>/man1, <datadir>/bash-completion/completions
#                                        corvidane-cli's manual page and completion
#
# The programs find the other parts relative to their own folder, so an
# installed tree works from any prefix; no RPATH is needed, every library
# they link is the system's. `cmake --install` installs what was built;
# scripts/package builds the Debian package.

include(GNUInstallDirs)

set(CORVIDANE_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/corvidane)
set(CORVIDANE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/corvidane)

# The folders as the installed programs reach them from their own folder.
file(RELATIVE_PATH corvidane_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/corvidane)
file(RELATIVE_PATH corvidane_bin_to_library ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/corvidane)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/project/InstallLayout.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS CORVIDANE_BIN_TO_DATA="${corvidane_bin_to_data}"
                      CORVIDANE_BIN_TO_LIBRARY="${corvidane_bin_to_library}")

# --- generated files ---------------------------------------------------------

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CORVIDANE_DOC_DIR ${CMAKE_BINARY_DIR}/doc)

# corvidane-cli's manual page and bash completion, made from its --help so
# that every command and option it knows shows in them.
add_custom_command(
  OUTPUT ${CORVIDANE_DOC_DIR}/corvidane-cli.1 ${CORVIDANE_DOC_DIR}/corvidane-cli.1.gz
         ${CORVIDANE_DOC_DIR}/corvidane-cli.bash
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVIDANE_DOC_DIR}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/cli_docs.py
          --cli $<TARGET_FILE:corvidane-cli> --version ${PROJECT_VERSION}
          --man ${CORVIDANE_DOC_DIR}/corvidane-cli.1
          --man-gz ${CORVIDANE_DOC_DIR}/corvidane-cli.1.gz
          --completion ${CORVIDANE_DOC_DIR}/corvidane-cli.bash
  DEPENDS corvidane-cli ${CMAKE_SOURCE_DIR}/cmake/cli_docs.py
  COMMENT "Making corvidane-cli's manual page and bash completion from its --help"
  VERBATIM)
add_custom_target(corvidane_docs ALL
  DEPENDS ${CORVIDANE_DOC_DIR}/corvidane-cli.1 ${CORVIDANE_DOC_DIR}/corvidane-cli.1.gz
          ${CORVIDANE_DOC_DIR}/corvidane-cli.bash)

# The icon at the hicolor theme's usual sizes, drawn from the SVG; the SVG
# itself is installed as the scalable one.
set(CORVIDANE_ICON_SIZES 16 24 32 48 64 128 256)
set(CORVIDANE_ICON_SVG ${CMAKE_SOURCE_DIR}/data/corvidane.svg)
find_program(RSVG_CONVERT rsvg-convert)
set(corvidane_icon_files)
if(RSVG_CONVERT)
  foreach(size ${CORVIDANE_ICON_SIZES})
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/corvidane.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png}.tmp
              ${CORVIDANE_ICON_SVG}
      COMMAND ${CMAKE_COMMAND} -E rename ${png}.tmp ${png}
      DEPENDS ${CORVIDANE_ICON_SVG}
      VERBATIM)
    list(APPEND corvidane_icon_files ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()
add_custom_target(corvidane_icons ALL DEPENDS ${corvidane_icon_files})

configure_file(${CMAKE_SOURCE_DIR}/data/org.corvidane.Corvidane.metainfo.xml
               ${CMAKE_BINARY_DIR}/data/org.corvidane.Corvidane.metainfo.xml @ONLY)

# --- install rules ---------------------------------------------------------

install(TARGETS corvidane corvidane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS corvidane-sane-worker RUNTIME DESTINATION ${CORVIDANE_LIBRARY_DIR})
install(TARGETS corvidane_sane_dsm LIBRARY DESTINATION ${CORVIDANE_LIBRARY_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/src/shell/help/Corvidane.html DESTINATION ${CORVIDANE_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/corvidane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CORVIDANE_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/data/corvidane-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME corvidane.xml)
install(FILES ${CMAKE_BINARY_DIR}/data/org.corvidane.Corvidane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CORVIDANE_DOC_DIR}/corvidane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CORVIDANE_DOC_DIR}/corvidane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvidane-cli)

# --- Debian package --------------------------------------------------------

set(CORVIDANE_PACKAGE_MAINTAINER "Corvidane developers <corvidane@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvidane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CORVIDANE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "scan paper or bring in pictures and write the pages as one PDF")
# Lines of at most 80 characters, as Debian's package descriptions have.
set(CPACK_PACKAGE_DESCRIPTION
    "Corvidane scans paper from the scanners SANE knows, or brings in pictures,\nkeeps them as the pages of a project shown as thumbnails, and writes the\npages as one PDF file. corvidane-cli does the same without windows.")
# A Debian package installs under /usr whatever prefix the build was set up for.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_STRIP_FILES ON)
# dpkg-shlibdeps finds the libraries the programs, the Source Manager and the
# worker link (Qt, libjpeg-turbo, GraphicsMagick, SANE with its backends).
# Listed by hand is what is loaded or run without being linked: Qt's window
# system and picture format plugins, and xdg-open for showing a written PDF
# and the help's links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, xdg-utils")
include(CPack)

# The install tests install this build into a scratch folder and check it.
if(CORVIDANE_TESTS)
  function(corvidane_install_test_setup)
    if(TARGET test_install)
      string(JOIN "," sizes ${CORVIDANE_ICON_SIZES})
      add_dependencies(test_install corvidane corvidane-cli corvidane_sane_dsm
                       corvidane-sane-worker corvidane_docs corvidane_icons)
      target_compile_definitions(test_install PRIVATE
        CORVIDANE_BUILD_DIR="${CMAKE_BINARY_DIR}"
        CORVIDANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        CORVIDANE_DOC_DIR="${CORVIDANE_DOC_DIR}"
        CORVIDANE_INSTALL_LIBRARY_DIR="${CORVIDANE_LIBRARY_DIR}"
        CORVIDANE_INSTALL_MAN_DIR="${CMAKE_INSTALL_MANDIR}"
        CORVIDANE_ICON_SIZES="${sizes}"
        CORVIDANE_VERSION="${PROJECT_VERSION}"
        CORVIDANE_CMAKE_COMMAND="${CMAKE_COMMAND}"
        CORVIDANE_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvidane_install_test_setup)
endif()
