#!/usr/bin/env bash
# Builds the Debian package into a scratch folder and checks what it holds.
set -euo pipefail
BUILD="$1"
OUT="$BUILD/package-check"
rm -rf "$OUT" && mkdir -p "$OUT"
(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log" 2>&1) || { cat "$OUT/cpack.log"; exit 1; }
DEB="$(ls "$OUT"/*.deb | head -1)"
[ -n "$DEB" ] || { echo "no .deb produced"; exit 1; }
contents="$(dpkg-deb -c "$DEB")"
for f in ./usr/bin/korvana-ruvara ./usr/share/applications/korvana-ruvara.desktop \
         ./usr/share/icons/hicolor/scalable/apps/korvana-ruvara.svg; do
  grep -qF " $f" <<<"$contents" || { echo "missing in package: $f"; exit 1; }
done
depends="$(dpkg-deb -f "$DEB" Depends)"
for d in libqt6widgets6 libcurl4 qt6-qpa-plugins; do
  grep -q "$d" <<<"$depends" || { echo "package does not depend on $d: $depends"; exit 1; }
done
# The desktop entry starts the installed program and names our icon.
dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/applications/korvana-ruvara.desktop >"$OUT/entry.desktop"
grep -qx 'Exec=korvana-ruvara' "$OUT/entry.desktop"
grep -qx 'Icon=korvana-ruvara' "$OUT/entry.desktop"
echo "package ok: $(basename "$DEB")"
