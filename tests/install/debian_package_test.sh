#!/usr/bin/env bash
# Builds the Debian package and checks that it holds exactly what `cmake --install` lays out and
# that its dependencies name the run-time libraries and the tools of the "windows" mode.
#   debian_package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
fail() { echo "FAILED: $*" >&2; exit 1; }

rm -rf "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
debs=("$work"/package/veldrin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single veldrin_*.deb"
deb=${debs[0]}

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >/dev/null
installed=$(cd "$work/stage" && find . -type f -printf '%P\n' | LC_ALL=C sort)
packed=$(dpkg-deb -c "$deb" | awk '/^-/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort)
[ "$packed" = "$installed" ] || fail "the package holds"$'\n'"$packed"$'\n'"the install"$'\n'"$installed"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libc6 \
  mount fdisk dosfstools mtools 7zip wimtools jq; do
  [[ ", $depends," =~ ,\ $package[\ ,] ]] || fail "Depends lacks $package: $depends"
done
rm -rf "$work"
