#!/bin/sh
# Installs the build into a scratch prefix, checks that every file lands in
# its freedesktop place, and runs the launcher and metainfo validators.
# Usage: install-validate.sh BUILD_DIR APP_ID LICENSE
set -eu
build=$1
id=$2
license=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

share=$prefix/share
desktop=$share/applications/$id.desktop
metainfo=$share/metainfo/$id.metainfo.xml
[ -x "$prefix/bin/velloran" ] || fail "no executable bin/velloran"
[ -f "$desktop" ] || fail "no launcher $desktop"
[ -f "$metainfo" ] || fail "no metainfo $metainfo"
[ -f "$share/icons/hicolor/scalable/apps/velloran.svg" ] || fail "no scalable icon"
for size in 16 32 48 64 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/velloran.png
    [ -f "$png" ] || fail "no ${size}px icon"
    # The theme looks the icon up by its directory, so the picture must be
    # the size its directory promises.
    file "$png" | grep -q "PNG image data, $size x $size" || fail "$png is not $size x $size"
done

# The launcher starts the installed program by name with the one file a
# file manager gives it, for HTML and text, and names an icon that the theme
# holds.
grep -qx 'Exec=velloran %f' "$desktop" || fail "Exec is not velloran %f"
grep -qx 'MimeType=text/html;text/plain;' "$desktop" || fail "MimeType is not text/html;text/plain;"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon is not installed"
# The metainfo must point at the launcher that was installed.
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "metainfo launchable does not name $id.desktop"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"

# One licence everywhere: the metainfo, the copyright file, LICENSE.
copyright=$share/doc/velloran/copyright
[ -f "$copyright" ] || fail "no $copyright"
grep -q "<project_license>$license</project_license>" "$metainfo" || fail "metainfo project_license is not $license"
grep -qx "License: $license" "$copyright" || fail "copyright License is not $license"
[ "$(sed -n 1p "$(dirname "$0")/../../LICENSE")" = "$license License" ] || fail "LICENSE is not the $license licence"

# Its hints too: each says a menu or a software centre may file the launcher
# where users do not look for it.
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate: $said"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
echo "install and validation passed"
