# The sound effects: wavgen synthesises all of them into the run directory's
# wav/ folder in one go.
set(WAVGEN_NAMES
  footstep1 footstep2 footstep3 footstep4 wade1 wade2 wade3 wade4
  jump land waterjump waterland explode waterexplode grenadebounce pin
  fallhurt pickup horn semishoot semireload smgshoot smgreload shotgunshoot
  shotgunreload cock hitground hitplayer build woosh whack death
  beep1 beep2 switch empty intro debris bounce impact)
set(WAVGEN_OUTPUTS)
foreach(name ${WAVGEN_NAMES})
  list(APPEND WAVGEN_OUTPUTS ${CUBEWARD_RUN_DIR}/wav/${name}.wav)
endforeach()
add_custom_command(OUTPUT ${WAVGEN_OUTPUTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CUBEWARD_RUN_DIR}/wav
  COMMAND wavgen ${CUBEWARD_RUN_DIR}/wav
  DEPENDS wavgen
  COMMENT "Synthesising the sound effects")
add_custom_target(wav_files ALL DEPENDS ${WAVGEN_OUTPUTS})
add_dependencies(wav_files run_resources)
add_dependencies(assets wav_files)
