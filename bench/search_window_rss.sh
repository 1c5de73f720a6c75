#!/usr/bin/env bash
# The window started as a user would, under Xvfb, against the demo store with
# 12,000 tracks: resident memory (ps) signed in and idle, then after a search
# for "a" typed into the search box (Ctrl+F, the query, Return) that loads
# 9,900 results and the shown page's covers. Peak is the largest sample
# taken every 0.2 s.
#   bench/search_window_rss.sh [BUILD_DIR] [DISPLAY_NUMBER]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build/default}"
DISP=":${2:-71}"
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb "$DISP" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
"$BUILD/tools/demo-store/veltrano-demo-store" --port 0 --tracks 12000 >"$WORK/store.out" 2>"$WORK/store.err" &
PIDS+=($!)
for _ in $(seq 100); do [[ -s "$WORK/store.out" ]] && break; sleep 0.1; done
URL="$(head -n1 "$WORK/store.out")"
mkdir -p "$WORK/home" "$WORK/config" "$WORK/cli"
DISPLAY="$DISP" HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/config" VELTRANO_CLI_HOME="$WORK/cli" \
  VELTRANO_API_BASE_URL="$URL/v4" VELTRANO_WEB_BASE_URL="$URL" \
  VELTRANO_USERNAME=demo VELTRANO_PASSWORD=demo \
  "$BUILD/src/gui/veltrano" >"$WORK/window.out" 2>&1 &
APP=$!
PIDS+=($APP)
rss() { echo $(( $(ps -o rss= -p "$APP") / 1024 )); }

WIN=""
for _ in $(seq 100); do
  WIN="$(DISPLAY="$DISP" xdotool search --pid "$APP" --onlyvisible --name 'Veltrano' 2>/dev/null | head -n1 || true)"
  [[ -n "$WIN" ]] && break
  sleep 0.1
done
[[ -n "$WIN" ]] || { echo "no window"; cat "$WORK/window.out"; exit 1; }
sleep 8   # signed in, first pages drawn
echo "idle, signed in: $(rss) MB"
[[ -n "${SMAPS_DIR:-}" ]] && cat /proc/$APP/smaps >"$SMAPS_DIR/idle.smaps"

DISPLAY="$DISP" xdotool windowfocus --sync "$WIN" 2>/dev/null || true
DISPLAY="$DISP" xdotool key --window "$WIN" ctrl+f
sleep 0.3
DISPLAY="$DISP" xdotool type --window "$WIN" --delay 20 a
DISPLAY="$DISP" xdotool key --window "$WIN" Return
start=$(date +%s.%N)
peak=0
stable=0
last=0
# Until resident memory has not changed by more than 1 MB for 6 s (at most 120 s).
for _ in $(seq 600); do
  now=$(rss)
  (( now > peak )) && peak=$now
  if (( now - last <= 1 && last - now <= 1 )); then stable=$((stable + 1)); else stable=0; last=$now; fi
  (( stable >= 30 )) && break
  sleep 0.2
done
end=$(date +%s.%N)
[[ -n "${SMAPS_DIR:-}" ]] && { cat /proc/$APP/smaps >"$SMAPS_DIR/after.smaps"; cp "$WORK/window.out" "$SMAPS_DIR/window.out"; }
echo "after the search: $(rss) MB (peak $peak MB), settled after $(echo "$end - $start" | bc) s"
