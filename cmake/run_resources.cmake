# Copies resources/ into the run directory (cmake -DSOURCE=... -DTARGET=...
# -P this file). config.ini is the player's once it is there: a build or an
# update copies the shipped one only into a run directory that has none.
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry ${entries})
  if(entry STREQUAL "config.ini")
    if(NOT EXISTS ${TARGET}/config.ini)
      file(COPY ${SOURCE}/config.ini DESTINATION ${TARGET})
    endif()
  else()
    file(COPY ${SOURCE}/${entry} DESTINATION ${TARGET})
  endif()
endforeach()
