# Installs Veldrin as a Linux desktop program (cmake --install) and packs the same tree as a
# Debian package (cpack). The program finds its disk query in the libexec folder laid out here.
include(GNUInstallDirs)

set(VELDRIN_APP_ID com.tarnis.veldrin)

# A helper of the program, not a command for users.
install(TARGETS veldrin-disk-query RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/veldrin)

# The program and what a desktop needs to show it in its menus: the entry and the icon, both named
# by the application's identifier. Without the window there is no program to start.
if(VELDRIN_WINDOW)
  install(TARGETS veldrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${VELDRIN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(icon_images 16=icon-16 24=icon-24 32=icon-32 48=icon-48 64=icon-64 128=128x128 256=icon-256)
  foreach(entry IN LISTS icon_images)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 size)
    list(GET entry 1 image)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/${image}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${VELDRIN_APP_ID}.png)
  endforeach()
endif()

# The Debian package: the installed tree under /usr. Its dependencies are the libraries the
# programs link (found by dpkg-shlibdeps) and the tools the "windows" mode runs; the "raw" mode
# needs nothing beyond the program.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veldrin)
set(CPACK_PACKAGE_VENDOR "TARNIS")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "TARNIS <veldrin@tarnis.example>")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes bootable USB drives")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Veldrin writes a disk image (ISO or IMG) onto a USB drive: byte for byte,\n"
       "with progress, or, from a Windows installation ISO, as UEFI installation media.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELDRIN_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "util-linux, mount, fdisk, dosfstools, mtools, 7zip, wimtools, jq")
include(CPack)
