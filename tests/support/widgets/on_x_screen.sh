#!/usr/bin/env bash
# Runs a test program on an X screen of its own (Xvfb, on a display number the server picks free), with
# a window manager when one is named, and stops the server and the manager however the program ends.
#   on_x_screen.sh WIDTHxHEIGHT none|openbox program [arguments...]
set -euo pipefail
size=$1 manager=$2
shift 2
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb)"; exit 1; }
[ "$manager" = none ] || command -v "$manager" >/dev/null || { echo "$manager is missing (apt-get install $manager)"; exit 1; }

work=$(mktemp -d)
server="" wm=""
cleanup() {
  [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server writes the display it took to the descriptor once it accepts clients.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; echo "Xvfb did not start"; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not answer"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
export VISTREL_WINDOW_MANAGER=$manager

if [ "$manager" != none ]; then
  HOME="$work" "$manager" --sm-disable >"$work/wm.log" 2>&1 &
  wm=$!
fi
# Not exec: the trap stops the server once the program ends.
"$@"
