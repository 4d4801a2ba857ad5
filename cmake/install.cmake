# Installs Veldrin as a Linux desktop program (cmake --install) and packs the same tree as a
# Debian package (cpack). The program finds its helpers in the libexec folder laid out here.
include(GNUInstallDirs)

set(VELDRIN_APP_ID com.tarnis.veldrin)

# The documents that Debian asks of a package, laid out by `cmake --install` as well, so that the
# package stays the installed tree: the copyright in the machine-readable format (with the about
# box's copyright line), the changelog and the manual page, which is installed with the program.
set(packaging_dir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${packaging_dir}/copyright @ONLY)

# The changelog's newest entry is the package's version: configuring stops while the two differ.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^veldrin \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${changelog_head}\", not version "
                      "${PROJECT_VERSION}: add an entry for this version")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/veldrin.1.in ${packaging_dir}/veldrin.1 @ONLY)

# Compressed as Debian wants them, without a name or time in the header, so that the same sources
# make the same bytes.
set(compressed)
foreach(source ${changelog} ${packaging_dir}/veldrin.1)
  get_filename_component(name ${source} NAME)
  set(output ${packaging_dir}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_dir}/gzip
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${packaging_dir}/gzip/${name}
    COMMAND gzip -9nf ${packaging_dir}/gzip/${name}
    COMMAND ${CMAKE_COMMAND} -E rename ${packaging_dir}/gzip/${name}.gz ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND compressed ${output})
endforeach()
add_custom_target(veldrin_documents ALL DEPENDS ${compressed})
install(FILES ${packaging_dir}/copyright ${packaging_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Helpers of the program, not commands for users: the disk query; for the windows mode, the listing
# of a FAT32 volume with which it checks what it wrote, the writer of a file's first bytes on it,
# the reader of a WIM part while wimlib writes it, and the pacing of its writes to the drive.
install(TARGETS veldrin-disk-query veldrin-volume-files veldrin-volume-head veldrin-follow-part
        veldrin-write-back
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/veldrin)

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
  install(FILES ${packaging_dir}/veldrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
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
# util-linux is essential, so every Debian system has it and it goes unnamed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mount, fdisk, dosfstools, mtools, 7zip, wimtools, jq")
include(CPack)
