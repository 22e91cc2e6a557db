# The program's icon at the hicolor theme's sizes, drawn by tools/icongen.cpp
# into icons/hicolor/<N>x<N>/apps/ of the build folder; installed, not part
# of the run directory.
set(CUBEWARD_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(CUBEWARD_ICON_SIZES 16 22 24 32 48 64 128 256)
set(icon_outputs)
foreach(size ${CUBEWARD_ICON_SIZES})
  list(APPEND icon_outputs ${CUBEWARD_ICON_DIR}/hicolor/${size}x${size}/apps/cubeward.png)
endforeach()
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND icongen ${CUBEWARD_ICON_DIR}
  DEPENDS icongen
  COMMENT "Drawing the program's icons")
add_custom_target(icons ALL DEPENDS ${icon_outputs})
add_dependencies(assets icons)
