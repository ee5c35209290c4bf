#!/usr/bin/env bash
# Set-up, build and run for a fresh Debian 12 machine. Run it as yourself:
# it uses sudo only to install packages.
#   tools/dev.sh run        install what building and running the editor need,
#                           build the editor only, start it
#   tools/dev.sh test       install the rest too, build everything, run every
#                           test, then the sanitizer build and short fuzz runs
#   tools/dev.sh packages [run|package|test]
#                           print the Debian packages that command needs
# The lists are tools/packages-run.txt, tools/packages-package.txt (the .deb)
# and tools/packages-test.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${VELLORAN_BUILD_DIR:-$here/build}

# The packages a command needs, one a line.
packages() {
  local lists=("$here/tools/packages-run.txt")
  case "$1" in
    run) ;;
    package) lists+=("$here/tools/packages-package.txt") ;;
    test) lists+=("$here/tools/packages-package.txt" "$here/tools/packages-test.txt") ;;
    *) echo "usage: tools/dev.sh packages run|package|test" >&2; return 2 ;;
  esac
  sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "${lists[@]}"
}

install_missing() {
  local missing=() p
  while read -r p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done < <(packages "$1")
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${#missing[@]} Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "dev.sh: these packages are missing and sudo is not installed to install them." >&2
      echo "As root, run: apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
      echo "(or install sudo and add yourself to the sudo group), then run this again as yourself." >&2
      exit 1
    fi
    # sudo drops the caller's environment: the variable goes through it.
    sudo=(sudo DEBIAN_FRONTEND=noninteractive)
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

configure() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Started through sudo, everything but apt runs as the user who called it, so
# build/ stays theirs and the editor does not run as root.
as_user() {
  if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    # sudo drops the runtime folder, where the user's copy keeps its lock:
    # the user's own is found again, so a start there still sees that copy.
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
      local uid runtime
      uid=$(id -u "$SUDO_USER")
      runtime=/run/user/$uid
      if [ -d "$runtime" ] && [ ! -L "$runtime" ] && [ "$(stat -c %u "$runtime")" = "$uid" ]; then
        export XDG_RUNTIME_DIR=$runtime
      fi
    fi
    sudo -u "$SUDO_USER" -H --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR,VELLORAN_BUILD_DIR,VELLORAN_FUZZ_SECONDS \
      "$here/tools/dev.sh" "$@"
  else
    "$here/tools/dev.sh" "$@"
  fi
}

# Whether a copy of the editor runs for this user: one holds the lock (with
# flock) where the program keeps it, in the runtime folder or else in the
# user's cache. The lock file is never made here: an empty one would stop
# the next start for a few seconds.
copy_running() {
  local lock
  if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ]; then
    lock=$XDG_RUNTIME_DIR/velloran.lock
  else
    lock=${XDG_CACHE_HOME:-$HOME/.cache}/velloran/velloran-$(hostname).lock
  fi
  [ -f "$lock" ] && ! flock -n "$lock" true 2>/dev/null
}

# Starts Xvfb on a free display for the end-to-end tests; only that server is
# ended afterwards.
start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
}

# Starts a headless weston (with its Xwayland where that is installed) for the
# Wayland end-to-end test, in a folder of its own that holds its socket, the
# FIFO its test keyboard reads (the velloran-keys module of the build) and its
# logs; VELLORAN_TEST_WESTON names the folder. Only that weston is ended
# afterwards, and its Xwayland with it.
start_weston() {
  local module=$build/tests/velloran-keys.so
  if ! command -v weston >/dev/null || [ ! -f "$module" ]; then
    echo "no weston or no velloran-keys module: the Wayland end-to-end test is skipped" >&2
    return 0
  fi
  weston_dir=$(mktemp -d "${TMPDIR:-/tmp}/velloran-weston.XXXXXX")
  mkfifo "$weston_dir/keys"
  # No on-screen keyboard: it would pop up over the windows under test.
  printf '[input-method]\npath=\n' >"$weston_dir/weston.ini"
  local xwayland=()
  command -v Xwayland >/dev/null && xwayland=(--xwayland)
  # --debug lets weston-screenshooter take a picture of what a test left on
  # screen (XDG_RUNTIME_DIR and WAYLAND_DISPLAY=wayland-velloran as weston's).
  XDG_RUNTIME_DIR=$weston_dir VELLORAN_WESTON_KEYS=$weston_dir/keys VELLORAN_WESTON_FOCUS=$weston_dir/focus.log \
    weston --backend=headless-backend.so --use-pixman --width=1280 --height=1024 --idle-time=0 --debug \
      --socket=wayland-velloran --config="$weston_dir/weston.ini" --log="$weston_dir/weston.log" \
      --modules="$module" "${xwayland[@]}" </dev/null >/dev/null 2>&1 &
  weston_pid=$!
  for _ in $(seq 100); do
    if [ -S "$weston_dir/wayland-velloran" ]; then
      export VELLORAN_TEST_WESTON=$weston_dir
      return 0
    fi
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "weston did not start: the Wayland end-to-end test is skipped" >&2
  tail -n 5 "$weston_dir/weston.log" >&2 2>/dev/null || true
  stop_weston
}

stop_weston() {
  [ -n "${weston_pid:-}" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null || true
  weston_pid=
  unset VELLORAN_TEST_WESTON
  [ -n "${weston_dir:-}" ] && rm -rf "$weston_dir"
  weston_dir=
}

case "${1:-}" in
  run)
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "dev.sh run: the editor needs a graphical session (no DISPLAY or WAYLAND_DISPLAY is set); 'tools/dev.sh test' works without one." >&2
      exit 1
    fi
    install_missing run
    as_user _run
    ;;
  _run)
    [ -f "$build/build.ninja" ] || configure "$build"
    cmake --build "$build" -j"$(nproc)" --target velloran
    if copy_running; then
      # Started as it is, the new build would hand over to that copy and
      # end: it gets a runtime folder of its own instead.
      own=$(mktemp -d "${TMPDIR:-/tmp}/velloran-run.XXXXXX")
      # Gone however this ends, Ctrl+C included.
      trap 'rm -rf "$own"' EXIT
      echo "dev.sh run: another copy of the editor is running; starting this build beside it (runtime folder $own, so the two do not hand files to each other)." >&2
      # Wayland's socket is found in the runtime folder unless given by path.
      wl=${WAYLAND_DISPLAY:-wayland-0}
      if [ -n "${XDG_RUNTIME_DIR:-}" ] && [ "${wl#/}" = "$wl" ] && [ -S "$XDG_RUNTIME_DIR/$wl" ]; then
        export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$wl
      fi
      status=0
      XDG_RUNTIME_DIR=$own "$build/velloran" || status=$?
      exit $status
    fi
    exec "$build/velloran"
    ;;
  test)
    install_missing test
    as_user _test
    ;;
  _test)
    configure "$build" -DVELLORAN_BENCH=ON
    cmake --build "$build" -j"$(nproc)"
    trap 'stop_weston; stop_xvfb' EXIT
    start_xvfb
    start_weston
    status=0
    (cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=1
    # The sanitizer suite and the fuzz runs go on after a failure, so one
    # run shows everything that fails.
    "$here/tools/sanitize.sh" || status=1
    exit $status
    ;;
  packages)
    packages "${2:-test}"
    ;;
  *)
    echo "usage: tools/dev.sh run|test|packages [run|package|test]" >&2
    exit 2
    ;;
esac
