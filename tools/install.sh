#!/usr/bin/env bash
# Installs every build, run and test dependency as Debian packages.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
packages=(
  build-essential cmake ninja-build pkg-config git
  libglfw3-dev libgl-dev libgl1-mesa-dri
  libenet-dev libdeflate-dev libstb-dev liblodepng-dev
  libsndfile1-dev nlohmann-json3-dev libopenal-dev libfreetype-dev libcurl4-openssl-dev
  fonts-dejavu-core fonts-hack
  xvfb xauth xdotool libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  dpkg-dev file desktop-file-utils appstream lintian
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev ffmpeg
)
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends --no-upgrade "${packages[@]}"
