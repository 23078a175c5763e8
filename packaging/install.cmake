# Installation into any prefix (DESTDIR honoured) and the Debian package:
#   bin/mirquand
#   lib/mirquand/devices/{mirquand_terminal.so,mirquand_window.so,mirquand_png.so,
#                         mirquand_gif.so,mirquand_webp.so}
#     (the terminal and window devices, the snapshot's PNG encoder and the
#     recording's GIF and WebP encoders, loaded on demand)
#   share/applications/mirquand.desktop
#   share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/mirquand.png
#   share/man/man1/mirquand.1.gz
#   share/doc/mirquand/{README.md,LICENSE,copyright,changelog.gz}
# `cpack -G DEB` in the build folder makes mirquand_<version>_<arch>.deb.

include(GNUInstallDirs)

set(MIRQUAND_MAINTAINER "The mirquand developers <mirquand@example.org>")
set(docs_dir ${CMAKE_BINARY_DIR}/packaging)

# Directories the install creates get the usual 755, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(MIRQUAND_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${docs_dir}/mirquand.1.gz ${docs_dir}/changelog.gz ${docs_dir}/copyright
  COMMAND ${CMAKE_COMMAND}
          -DMAN_SOURCE=${PROJECT_SOURCE_DIR}/man/mirquand.1
          -DCHANGELOG_SOURCE=${CMAKE_CURRENT_LIST_DIR}/changelog
          -DLICENSE_SOURCE=${PROJECT_SOURCE_DIR}/LICENSE
          -DOUTPUT_DIR=${docs_dir}
          -DVERSION=${PROJECT_VERSION}
          -DGZIP=${MIRQUAND_GZIP}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_docs.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/man/mirquand.1 ${CMAKE_CURRENT_LIST_DIR}/changelog
          ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/make_docs.cmake
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_target(mirquand_docs ALL
  DEPENDS ${docs_dir}/mirquand.1.gz ${docs_dir}/changelog.gz ${docs_dir}/copyright)

# The icons, made from the program's own picture.
set(MIRQUAND_ICON_SIZES 48 64 128 256)
add_executable(make_icon ${CMAKE_CURRENT_LIST_DIR}/make_icon.cpp)
target_link_libraries(make_icon PRIVATE PkgConfig::LIBPNG)
set(icon_files)
foreach(size ${MIRQUAND_ICON_SIZES})
  list(APPEND icon_files ${docs_dir}/icons/${size}x${size}/mirquand.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mirquand> -DMAKE_ICON=$<TARGET_FILE:make_icon>
          -DOUTPUT_DIR=${docs_dir}/icons "-DSIZES=${MIRQUAND_ICON_SIZES}"
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -P ${CMAKE_CURRENT_LIST_DIR}/make_icons.cmake
  DEPENDS mirquand make_icon ${CMAKE_CURRENT_LIST_DIR}/make_icons.cmake
  COMMENT "Making the icons from the program's picture"
  VERBATIM)
add_custom_target(mirquand_icons ALL DEPENDS ${icon_files})

install(TARGETS mirquand RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules beside the program, where it looks for them.
set(MIRQUAND_MODULES mirquand_terminal mirquand_window mirquand_png mirquand_gif mirquand_webp)
install(TARGETS ${MIRQUAND_MODULES} LIBRARY DESTINATION ${MIRQUAND_MODULE_INSTALL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/mirquand.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${MIRQUAND_ICON_SIZES})
  install(FILES ${docs_dir}/icons/${size}x${size}/mirquand.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# A stripped install (cpack, cmake --install --strip) also drops the
# compiler's version notes from the program and its modules, as Debian's own
# packages do.
set(stripped ${CMAKE_INSTALL_BINDIR}/mirquand)
foreach(module ${MIRQUAND_MODULES})
  list(APPEND stripped ${MIRQUAND_MODULE_INSTALL_DIR}/${module}.so)
endforeach()
if(CMAKE_OBJCOPY)
  foreach(binary ${stripped})
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${binary}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          message(FATAL_ERROR \"objcopy ${binary}: \${status}\")
        endif()
      endif()")
  endforeach()
endif()
install(FILES ${docs_dir}/mirquand.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs_dir}/copyright ${docs_dir}/changelog.gz ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirquand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The mirquand developers")
set(CPACK_PACKAGE_CONTACT ${MIRQUAND_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plots w = sin z on a 320 x 200 four-colour screen")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRQUAND_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The first line of the control file's description is the summary above.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"mirquand brings a historic PC graphics program back to life, exact to the
bit. It switches to a 320 x 200 four-colour graphics screen, prints its
title, plots the complex sine w = sin z over a 342 x 342 grid of points in
white dots, pauses, and puts the text screen back.

On a desktop the picture is shown in a window that can be resized and made
full screen, every dot sharp at the 4:3 shape of the original display. In a
terminal it is drawn with kitty graphics, iTerm2 images, sixels or Unicode
symbols, whichever the terminal speaks. The finished screen can also be
written to a PNG file, with or without a display.")
find_program(MIRQUAND_DPKG dpkg)
if(MIRQUAND_DPKG)
  execute_process(COMMAND ${MIRQUAND_DPKG} --print-architecture
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

include(CPack)
