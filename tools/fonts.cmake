# The two faces text is drawn with, taken from freely licensed Debian font
# packages at build time and shipped under the names the client opens, each
# with its package's copyright file beside it:
#   fonts/Fixedsys.ttf  the fixed face: Hack Bold (fonts-hack), a monospace
#                       face that stays legible small and large
#   fonts/Terminal.ttf  the small-print face: DejaVu Sans Bold
#                       (fonts-dejavu-core), clear at a dozen pixels
find_file(CUBEWARD_FONT_FIXED Hack-Bold.ttf
  PATHS /usr/share/fonts/truetype/hack NO_DEFAULT_PATH REQUIRED)
find_file(CUBEWARD_FONT_TERMINAL DejaVuSans-Bold.ttf
  PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
set(CUBEWARD_FONT_FIXED_COPYRIGHT /usr/share/doc/fonts-hack/copyright)
set(CUBEWARD_FONT_TERMINAL_COPYRIGHT /usr/share/doc/fonts-dejavu-core/copyright)

set(fonts_dir ${CUBEWARD_RUN_DIR}/fonts)
set(font_outputs
  ${fonts_dir}/Fixedsys.ttf ${fonts_dir}/Fixedsys.copyright
  ${fonts_dir}/Terminal.ttf ${fonts_dir}/Terminal.copyright)
add_custom_command(OUTPUT ${font_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fonts_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CUBEWARD_FONT_FIXED} ${fonts_dir}/Fixedsys.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${CUBEWARD_FONT_FIXED_COPYRIGHT} ${fonts_dir}/Fixedsys.copyright
  COMMAND ${CMAKE_COMMAND} -E copy ${CUBEWARD_FONT_TERMINAL} ${fonts_dir}/Terminal.ttf
  COMMAND ${CMAKE_COMMAND} -E copy ${CUBEWARD_FONT_TERMINAL_COPYRIGHT} ${fonts_dir}/Terminal.copyright
  DEPENDS ${CUBEWARD_FONT_FIXED} ${CUBEWARD_FONT_TERMINAL}
    ${CUBEWARD_FONT_FIXED_COPYRIGHT} ${CUBEWARD_FONT_TERMINAL_COPYRIGHT}
  COMMENT "Copying the fonts into the run directory")
add_custom_target(fonts ALL DEPENDS ${font_outputs})
# After the resources copy, which lays out the same folder.
add_dependencies(fonts run_resources)
add_dependencies(assets fonts)
