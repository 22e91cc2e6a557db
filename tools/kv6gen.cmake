# The 21 voxel models, written by kv6gen into the run directory's kv6/.
set(KV6_MODEL_NAMES
  playerdead playerhead playertorso playertorsoc playerarms playerleg playerlegc
  intel cp semi smg shotgun spade block grenade
  semitracer smgtracer shotguntracer semicasing smgcasing shotguncasing)
set(KV6_MODEL_FILES)
foreach(name ${KV6_MODEL_NAMES})
  list(APPEND KV6_MODEL_FILES ${CUBEWARD_RUN_DIR}/kv6/${name}.kv6)
endforeach()
add_custom_command(OUTPUT ${KV6_MODEL_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CUBEWARD_RUN_DIR}/kv6
  COMMAND kv6gen ${CUBEWARD_RUN_DIR}/kv6
  DEPENDS kv6gen
  COMMENT "Generating the KV6 models")
add_custom_target(kv6_models ALL DEPENDS ${KV6_MODEL_FILES})
add_dependencies(assets kv6_models)
