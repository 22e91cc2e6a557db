# The sound effects: wavgen synthesises all of them into the run directory's
# wav/ folder in one go.
cubeward_generate(wav_files wavgen wav wav "Synthesising the sound effects"
  footstep1 footstep2 footstep3 footstep4 wade1 wade2 wade3 wade4
  jump land waterjump waterland explode waterexplode grenadebounce pin
  fallhurt pickup horn semishoot semireload smgshoot smgreload shotgunshoot
  shotgunreload cock hitground hitplayer build woosh whack death
  beep1 beep2 switch empty hitmark killmark intro debris bounce impact)
