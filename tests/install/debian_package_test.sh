#!/usr/bin/env bash
# Builds the Debian package and checks that it holds exactly what `cmake --install` lays out, that
# its dependencies name the run-time libraries and the tools of the "windows" mode, that its
# copyright covers the page's bundled packages, and, where lintian and hardening-check are
# installed, that lintian finds no error or warning and that every program is hardened.
#   debian_package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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

# Every package the page takes at run time ends up in its bundle, inside the program.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/veldrin/copyright)
for package in $(jq -r '.dependencies | keys[]' "$source_dir/web/package.json"); do
  grep -qxF "Files: web/node_modules/$package/*" <<<"$copyright" ||
    fail "the copyright has no paragraph for the page's $package"
done

if command -v lintian >/dev/null; then
  # Informational tags count only where they say that a hardening feature is missing.
  report=$(lintian --fail-on none --allow-root --tag-display-limit 0 -I "$deb" 2>&1) ||
    fail "lintian did not run: $report"
  faults=$(grep -E '^[EW]: |hardening-no-' <<<"$report" || true)
  [ -z "$faults" ] || fail "lintian reports"$'\n'"$faults"
else
  echo "lintian is not installed: the package is not checked with it"
fi

if command -v hardening-check >/dev/null; then
  dpkg-deb -x "$deb" "$work/unpacked"
  # Debian's default flags on this architecture leave control-flow protection out.
  report=$(hardening-check --nocfprotection --quiet "$work/unpacked/usr/bin/veldrin" \
    "$work/unpacked/usr/libexec/veldrin/veldrin-disk-query" \
    "$work/unpacked/usr/libexec/veldrin/veldrin-volume-files" \
    "$work/unpacked/usr/libexec/veldrin/veldrin-volume-head" \
    "$work/unpacked/usr/libexec/veldrin/veldrin-follow-part" \
    "$work/unpacked/usr/libexec/veldrin/veldrin-write-back" 2>&1) ||
    fail "hardening-check reports"$'\n'"$report"
else
  echo "hardening-check is not installed: the programs' hardening is not checked"
fi
rm -rf "$work"
