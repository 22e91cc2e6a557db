# The 21 voxel models, written by kv6gen into the run directory's kv6/.
cubeward_generate(kv6_models kv6gen kv6 kv6 "Generating the KV6 models"
  playerdead playerhead playertorso playertorsoc playerarms playerleg playerlegc
  intel cp semi smg shotgun spade block grenade
  semitracer smgtracer shotguntracer semicasing smgcasing shotguncasing)
