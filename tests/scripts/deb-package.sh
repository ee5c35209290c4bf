#!/bin/sh
# Builds the Debian package, checks its dependencies, unpacks it into a
# scratch root and starts the unpacked program on an X display, waiting for
# its main window by caption.
# Usage: deb-package.sh BUILD_DIR APP_ID
set -eu
build=$1
id=$2
# Without a display of our own, take one from Xvfb.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1280x1024x24' sh "$0" "$@"
fi
work=$(mktemp -d)
pid=
cleanup() {
    # Gone, window and all, before the next test uses the display: a window
    # still mapped there would be placed beside that test's own.
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) \
    || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"

# The dependencies come from the libraries the binary links: Qt Widgets and
# ICU at least must be there, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6svg6 libicu72 libc6; do
    echo "$depends" | grep -Eq "(^|, )$lib( \(|,|$)" || fail "Depends lacks $lib"
done

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/velloran usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/velloran.svg \
         usr/share/icons/hicolor/48x48/apps/velloran.png \
         usr/share/doc/velloran/copyright; do
    [ -e "$root/$f" ] || fail "package lacks /$f"
done

# A runtime directory of its own, so a copy running elsewhere for this user
# does not make the unpacked one step aside.
runtime=$work/runtime
mkdir -m 700 "$runtime"
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb "$root/usr/bin/velloran" >"$work/run.log" 2>&1 &
pid=$!
caption="Velloran Ver 1.00"
win=
i=0
while [ $i -lt 100 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        cat "$work/run.log" >&2
        fail "the unpacked program ended before showing its window"
    fi
    # --all: the window must be this process's and carry the caption.
    win=$(xdotool search --all --onlyvisible --pid "$pid" --name "^Velloran" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
    i=$((i + 1))
done
[ -n "$win" ] || { cat "$work/run.log" >&2; fail "the unpacked program showed no window"; }
# The caption a window manager shows is the UTF-8 _NET_WM_NAME; it must be
# exactly the program's caption, with nothing appended.
shown=$(xprop -id "$win" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p')
[ "$shown" = "$caption" ] || fail "window caption is '$shown', not '$caption'"
echo "window $win captioned '$caption' from the unpacked package"
