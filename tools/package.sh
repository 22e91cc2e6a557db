#!/usr/bin/env bash
# Builds the Debian package from a Release build folder (default
# build-release, configured with -DCUBEWARD_DEBIAN_PACKAGE=ON)
# and checks it: the desktop entry and the AppStream data as packaged, the
# package's file list, lintian (no errors, no warnings but the overridden
# one), and that apt could install it here.
# Usage: bash tools/package.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-release}"
cd "$build"
rm -f cubeward_*.deb
cpack -G DEB >/dev/null
deb="$(ls cubeward_*.deb)"
echo "package: $build/$deb"

unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/org.cubeward.cubeward.desktop"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/org.cubeward.cubeward.metainfo.xml" >/dev/null

contents="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
expected=(
  ./usr/games/cubeward ./usr/games/cubeward-practice
  ./usr/share/cubeward/config.ini ./usr/share/cubeward/fonts/Fixedsys.ttf ./usr/share/cubeward/fonts/Terminal.ttf
  ./usr/share/cubeward/png/splash.png ./usr/share/cubeward/png/ui/bg.png ./usr/share/cubeward/kv6/cp.kv6
  ./usr/share/cubeward/wav/footstep1.wav ./usr/share/cubeward/maps/meadow.vxl ./usr/share/cubeward/maps/hills.vxl
  ./usr/share/applications/org.cubeward.cubeward.desktop ./usr/share/metainfo/org.cubeward.cubeward.metainfo.xml
  ./usr/share/man/man6/cubeward.6.gz ./usr/share/man/man6/cubeward-practice.6.gz
  ./usr/share/doc/cubeward/copyright ./usr/share/doc/cubeward/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/cubeward.png")
done
missing=0
for path in "${expected[@]}"; do
  if ! grep -qxF "$path" <<<"$contents"; then
    echo "package lacks $path" >&2
    missing=1
  fi
done
# Nothing of the build's own: no logs, cache, screenshots or placeholders.
if grep -E '/(logs|cache|screenshots|demos)/|\.gitkeep|/client$|/practice$' <<<"$contents"; then
  echo "package holds files of the build folder" >&2
  missing=1
fi
[ "$missing" -eq 0 ]

# The font links resolve to the font packages' files on this machine.
for font in Fixedsys Terminal; do
  link="$(dpkg-deb --contents "$deb" | awk -v f="./usr/share/cubeward/fonts/$font.ttf" '$6 == f {print $8}')"
  if [ -z "$link" ] || [ ! -f "$(realpath -m "/usr/share/cubeward/fonts/$link")" ]; then
    echo "the package's $font.ttf is no link to an installed font ('$link')" >&2
    exit 1
  fi
done
lintian --fail-on error,warning "$deb" 2>/dev/null
# The dependencies dpkg-shlibdeps found can all be had from the archive.
apt-get install --simulate -qq "./$deb" >/dev/null
echo "package checks passed"
