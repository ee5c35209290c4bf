#!/bin/bash
# The side-by-side series against KWrite, FeatherPad and Geany, for a table of
# one build against the peers (run it on two builds for a before and after):
# start-up, opening 10 and 50 MB (CR LF, with find, typing, a markup command,
# Ctrl+End, save), and 10 MB with LF line ends.
#
#   VELLORAN=build-rel/velloran OUT=/tmp/peer-bench-results-before bench/run_peer_bench.sh
#
# SCENARIOS picks the series (also open1, line5, line20). The tables, with the
# steps after opening from bench/peer_bench_steps.py, end in $OUT/tables.md.
#
# Needs the data of gen_data.py, suite/mkextra.py and suite/markers.py in
# PB_DATA, and PB_LOCPATH holding a ja_JP.UTF-8 locale (see the peer-bench README).
# Runs on its own Xvfb (DISP, :93 by default), started and stopped here by pid.
set -u
# The suite sits in shared/, beside the project's root.
PB=${PB:-$(realpath "$(dirname "$0")/../../shared/peer-bench")}
export PB_DATA=${PB_DATA:-/tmp/peer-bench-data} PB_OUT=${PB_OUT:-/tmp/peer-bench-out}
export PB_LOCPATH=${PB_LOCPATH:-/tmp/peer-bench-locale}
export VELLORAN=$(realpath "${VELLORAN:-build-rel/velloran}")
OUT=${OUT:-/tmp/peer-bench-results}
DISP=${DISP:-:93}
ML=${ML:-6}
# A run of an editor that never comes to rest on a long line (a control that
# lays a megabyte line out as one paragraph repaints it at every caret blink)
# ends at this many seconds.
LF_TIMEOUT=${LF_TIMEOUT:-300}
SCENARIOS=${SCENARIOS:-startup open10 open50 lf10}
mkdir -p "$OUT" "$PB_OUT"
XPID=""
if ! xdpyinfo -display "$DISP" >/dev/null 2>&1; then
  Xvfb "$DISP" -screen 0 1280x1024x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 & XPID=$!; sleep 1
fi
python3 "$PB/suite/setkeys.py" "$DISP" 'しますいた' >>"$OUT/env.txt"
{ date -Is; uname -r; nproc; grep -m1 'model name' /proc/cpuinfo; free -m | sed -n 2p
  for p in kwrite featherpad geany xvfb xdotool libqt6core6 libqt5core5a libkf5texteditor5 libgtk-3-0; do
    echo "$p $(dpkg-query -W -f='${Version}' $p 2>/dev/null)"; done
  echo "velloran $VELLORAN $(git -C "$(dirname "$VELLORAN")/.." rev-parse --short HEAD 2>/dev/null)"
} >>"$OUT/env.txt"
S="python3 $PB/suite/series.py"
A="--out $OUT --display $DISP --max-load $ML"
ALL=velloran,kwrite,featherpad,geany
# Ours also given the file on the command line, as the peers are, where the
# suite has that row (a suite without it stops at the first unknown editor).
ARG=""
grep -q '"velloran-arg"' "$PB/suite/series.py" && ARG=,velloran-arg
echo "[$(date +%T)] start" >>"$OUT/progress.log"
for sc in $SCENARIOS; do
  echo "[$(date +%T)] $sc" >>"$OUT/progress.log"
  case $sc in
    startup) $S startup $A --rounds 5 --warmup 1 --editors $ALL,kwrite-dlg$ARG ;;
    open1|open10|open50) $S $sc $A --rounds 3 --shots --editors $ALL,kwrite-dlg$ARG ;;
    lf10) $S lf10 $A --rounds 3 --shots --editors $ALL$ARG --timeout "$LF_TIMEOUT" ;;
    line5) $S line5 $A --rounds 3 --shots --editors $ALL$ARG --timeout "$LF_TIMEOUT" ;;
    line20) $S line20 $A --rounds 2 --shots --editors $ALL$ARG --timeout 600 ;;
    *) $S $sc $A --rounds 3 --shots --editors $ALL ;;
  esac
done
echo "[$(date +%T)] done" >>"$OUT/progress.log"
[ -n "$XPID" ] && kill "$XPID"
python3 "$PB/suite/tables.py" "$OUT" >"$OUT/tables.md"
python3 "$(dirname "$0")/peer_bench_steps.py" "$OUT" "$PB" >>"$OUT/tables.md"
