# What `cmake --install` puts under the prefix (DESTDIR honoured), and the
# Debian package CPack makes of it (`cpack -G DEB` in the build folder):
#   bin/cubeward, bin/cubeward-practice     the client and the practice server
#   share/cubeward/                         config.ini (the shipped one) and the
#                                           assets of the run directory
#   share/applications/, share/metainfo/    the desktop entry and AppStream data
#   share/icons/hicolor/<N>x<N>/apps/       the icons tools/icongen draws
#   share/man/man6/                         the manual pages
#   share/doc/cubeward/                     copyright and changelog
# With CUBEWARD_DEBIAN_PACKAGE (the package build): games/ for bin/, and the
# fonts as links into Debian's font packages.
# The build keeps its own names (build/run/client, build/run/practice): the
# programs are renamed on the way in.

set(CUBEWARD_APP_ID org.cubeward.cubeward)
set(CUBEWARD_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(CUBEWARD_PACKAGED_DIR ${CMAKE_BINARY_DIR}/packaging)
set(CUBEWARD_DATA_DIR ${CMAKE_INSTALL_DATADIR}/cubeward)

# One version, the one the client reports.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/core/version.h version_lines REGEX "define CUBEWARD_VERSION_")
foreach(part MAJOR MINOR REVISION)
  string(REGEX REPLACE ".*CUBEWARD_VERSION_${part} ([0-9]+).*" "\\1" CUBEWARD_VERSION_${part} "${version_lines}")
endforeach()
set(CUBEWARD_VERSION ${CUBEWARD_VERSION_MAJOR}.${CUBEWARD_VERSION_MINOR}.${CUBEWARD_VERSION_REVISION})

set(CUBEWARD_PACKAGE_MAINTAINER "Cubeward developers <cubeward@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

install(PROGRAMS $<TARGET_FILE:client> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME cubeward)
install(PROGRAMS $<TARGET_FILE:practice> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME cubeward-practice)
# `cmake --install --strip` and CPack strip only what install(TARGETS)
# names; the renamed copies are stripped here.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program cubeward cubeward-practice)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip \${program}\")
      endif()
    endforeach()
  endif()")

# The shipped settings from the sources: the run directory's config.ini is
# whoever played there last.
install(FILES ${CMAKE_SOURCE_DIR}/resources/config.ini DESTINATION ${CUBEWARD_DATA_DIR})
install(DIRECTORY ${CUBEWARD_RUN_DIR}/png ${CUBEWARD_RUN_DIR}/kv6 ${CUBEWARD_RUN_DIR}/wav ${CUBEWARD_RUN_DIR}/maps
  DESTINATION ${CUBEWARD_DATA_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  PATTERN ".gitkeep" EXCLUDE)
# The fonts: copies, as in the run directory, so that an install into a
# DESTDIR runs in place; the Debian package links them to the files of the
# font packages it depends on instead (relative links, as Debian wants
# within /usr), so that their updates reach the game.
if(CUBEWARD_DEBIAN_PACKAGE)
  install(DIRECTORY ${CUBEWARD_RUN_DIR}/fonts DESTINATION ${CUBEWARD_DATA_DIR}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    PATTERN ".gitkeep" EXCLUDE PATTERN "*.ttf" EXCLUDE)
  install(CODE "
    foreach(font \"Fixedsys.ttf=${CUBEWARD_FONT_FIXED}\" \"Terminal.ttf=${CUBEWARD_FONT_TERMINAL}\")
      string(REPLACE \"=\" \";\" pair \"\${font}\")
      list(GET pair 0 name)
      list(GET pair 1 target)
      set(folder \"\${CMAKE_INSTALL_PREFIX}/${CUBEWARD_DATA_DIR}/fonts\")
      file(RELATIVE_PATH link \"\${folder}\" \"\${target}\")
      message(STATUS \"Linking: \$ENV{DESTDIR}\${folder}/\${name} -> \${link}\")
      file(CREATE_LINK \"\${link}\" \"\$ENV{DESTDIR}\${folder}/\${name}\" SYMBOLIC)
    endforeach()")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-hack, fonts-dejavu-core")
  # Video export opens FFmpeg's libraries when it runs, so shlibdeps does
  # not see them; without them only the export is missing.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libavcodec59, libavformat59, libavutil57, libswscale6")
else()
  install(DIRECTORY ${CUBEWARD_RUN_DIR}/fonts DESTINATION ${CUBEWARD_DATA_DIR}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    PATTERN ".gitkeep" EXCLUDE)
endif()

install(FILES ${CUBEWARD_PACKAGING_DIR}/${CUBEWARD_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CUBEWARD_PACKAGING_DIR}/${CUBEWARD_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Manual pages and the changelog go compressed, as Debian wants them
# (gzip -n: no name or time stamp, so the same sources give the same bytes).
find_program(CUBEWARD_GZIP gzip REQUIRED)
configure_file(${CUBEWARD_PACKAGING_DIR}/changelog.in ${CUBEWARD_PACKAGED_DIR}/changelog @ONLY)
set(packaged_outputs)
foreach(page cubeward.6 cubeward-practice.6 changelog)
  set(source ${CUBEWARD_PACKAGING_DIR}/${page})
  if(page STREQUAL "changelog")
    set(source ${CUBEWARD_PACKAGED_DIR}/changelog)
  endif()
  add_custom_command(OUTPUT ${CUBEWARD_PACKAGED_DIR}/${page}.gz
    COMMAND sh -c "${CUBEWARD_GZIP} -9 -n -c '${source}' > '${CUBEWARD_PACKAGED_DIR}/${page}.gz'"
    DEPENDS ${source}
    COMMENT "Compressing ${page}"
    VERBATIM)
  list(APPEND packaged_outputs ${CUBEWARD_PACKAGED_DIR}/${page}.gz)
endforeach()

# The copyright file: the program's notice, then those of the two fonts
# copied from Debian's font packages, as their packages give them (the
# build puts each beside its font in the run directory).
set(copyright ${CUBEWARD_PACKAGED_DIR}/copyright)
add_custom_command(OUTPUT ${copyright}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${copyright} -DNOTICE=${CUBEWARD_PACKAGING_DIR}/copyright.in
          -DFONTS=${CUBEWARD_RUN_DIR}/fonts -P ${CMAKE_SOURCE_DIR}/cmake/copyright.cmake
  DEPENDS ${CUBEWARD_PACKAGING_DIR}/copyright.in ${CMAKE_SOURCE_DIR}/cmake/copyright.cmake
          ${CUBEWARD_RUN_DIR}/fonts/Fixedsys.copyright ${CUBEWARD_RUN_DIR}/fonts/Terminal.copyright
  COMMENT "Writing the package's copyright file")
add_custom_target(packaging_files ALL DEPENDS ${packaged_outputs} ${copyright})
add_dependencies(packaging_files fonts)
# The tests install the build: everything installed is built first.
add_dependencies(assets packaging_files)

install(FILES ${CUBEWARD_PACKAGED_DIR}/cubeward.6.gz ${CUBEWARD_PACKAGED_DIR}/cubeward-practice.6.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${copyright} ${CUBEWARD_PACKAGED_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME cubeward)
set(CPACK_PACKAGE_VERSION ${CUBEWARD_VERSION})
set(CPACK_PACKAGE_CONTACT "${CUBEWARD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "first-person team shooter in a destructible block world")
set(CPACK_PACKAGE_DESCRIPTION "Cubeward is the client of a first-person team shooter played in a voxel
world of 512 by 512 columns, 64 blocks high. Players join a game server,
choose a team and a gun, fight with guns, a spade and grenades, dig and
build with coloured blocks, and play capture-the-flag or territory rounds.

A practice server with bots, cubeward-practice, is included; the server
browser lists it as a server on the local network.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CUBEWARD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Opening a news or download page from the game needs a page opener.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xdg-utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
include(CPack)
