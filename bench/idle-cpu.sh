#!/usr/bin/env bash
# Measures the CPU time the whole velmora program (all its threads) takes on a private X
# server (Xvfb with Openbox, scripts/with-x11) with a row of 10 icons: for 10 s with the
# pointer far from the dock, then for 10 s while the pointer sweeps to and fro along the row
# at 50 moves a second. Prints both as a share of one core, with the X server's share and the
# program's wake-ups a second (the voluntary context switches of all its threads).
#
# With OTHER_WINDOWS=N, N windows of other programs (the tests' sample client, four windows
# to a program) are open before the dock starts, so the window watcher lists them all: the
# time with the pointer away is then the watcher's idle cost on a real display too.
#
# Usage: bench/idle-cpu.sh [BUILD_FOLDER]    (default: build; build it first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ -z ${VELMORA_BENCH_DISPLAY:-} ]]; then
  VELMORA_BENCH_DISPLAY=1 exec scripts/with-x11 "$0" "$build"
fi
for tool in "$build/velmora" "$build/velmora-settings"; do
  [[ -x $tool ]] || { echo "idle-cpu: $tool is not built." >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
pid=
clients=()
finish() {
  for client in "${clients[@]}"; do kill "$client" 2>/dev/null || true; done
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

wait_for() {
  local what=$1 deadline=$((SECONDS + 20))
  shift
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "idle-cpu: gave up waiting for $what." >&2
      return 1
    fi
    sleep 0.02
  done
}

icons=10
mkdir -p "$work/home" "$work/config" "$work/data"
python3 scripts/make-demo-icons.py "$work/pictures"
pictures=("$work"/pictures/*.png)
for ((i = 0; i < icons; i++)); do
  mkdir -p "$work/home/target-$i"
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" "$build/velmora-settings" \
    add "${pictures[i % ${#pictures[@]}]}" "$work/home/target-$i" >/dev/null 2>&1
done

icon_widths() {
  "$build/velmora-shot" --windows 2>/dev/null | grep -F '"/boot/home/config/settings/VELMora/' |
    sed -E 's/.* ([0-9]+)x[0-9]+\+.*/\1/'
}
row_tucked() { [[ $(icon_widths | grep -cx 51) -eq $icons ]]; }

others=${OTHER_WINDOWS:-0}
if ((others > 0)); then
  client="$build/tests/x11/velmora-sample-client"
  [[ -x $client ]] || { echo "idle-cpu: $client is not built." >&2; exit 1; }
  for ((i = 0; i < others; i += 4)); do
    titles=()
    for ((j = i; j < others && j < i + 4; j++)); do titles+=("Other window $j"); done
    "$client" --class "bench-app$((i / 4))" --left $((40 * i)) "${titles[@]}" </dev/null \
      >/dev/null 2>&1 &
    clients+=($!)
  done
fi
shown_others() { xdotool search --onlyvisible --name '^Other window ' 2>/dev/null | wc -l; }
all_shown() { [[ $(shown_others) -eq $others ]]; }
none_shown() { [[ $(shown_others) -eq 0 ]]; }
((others == 0)) || wait_for "the other programs' windows" all_shown

xdotool mousemove 640 100
HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
  "$build/velmora" >"$work/velmora.log" 2>&1 &
pid=$!
wait_for "the dock's row" row_tucked
# The watcher minimizes every window it lists as it starts.
((others == 0)) || wait_for "the watcher's start" none_shown

# The X server is the Xvfb that scripts/with-x11, our parent, started beside us.
xvfb=
for child in $(cat "/proc/$PPID/task/$PPID/children" 2>/dev/null || true); do
  [[ $(cat "/proc/$child/comm" 2>/dev/null) == Xvfb ]] && xvfb=$child
done
[[ -n $xvfb ]] || { echo "idle-cpu: cannot find the X server of $DISPLAY." >&2; exit 1; }

# shellcheck source=bench/proc-counts.sh
source bench/proc-counts.sh
# Runs the command; prints the program's CPU share, the X server's and the program's
# wake-ups a second (the voluntary context switches of all its threads) over it.
measure() {
  local t0 t1
  cpu_threads "$pid" >"$work/cpu.0"
  cpu_threads "$xvfb" >"$work/x.0"
  wakeup_threads "$pid" >"$work/wake.0"
  t0=$(now_ns)
  "$@"
  t1=$(now_ns)
  cpu_threads "$pid" >"$work/cpu.1"
  cpu_threads "$xvfb" >"$work/x.1"
  wakeup_threads "$pid" >"$work/wake.1"
  awk -v c="$(counts_spent "$work/cpu.0" "$work/cpu.1")" -v x="$(counts_spent "$work/x.0" "$work/x.1")" \
    -v w="$(counts_spent "$work/wake.0" "$work/wake.1")" -v t=$((t1 - t0)) \
    'BEGIN { printf "%.3f%% %.3f%% %.1f\n", 100 * c / t, 100 * x / t, w / (t / 1e9) }'
}

# Away: nothing moves; whatever the program spends is its idle cost. The start's own work
# (the watcher's pictures, the row's first layout) is over before anything is counted.
sleep 2
read -r idle idle_x idle_w < <(measure sleep 10)

# Sweeping: one xdotool run moves the pointer along the tucked row (x 390 to 890) and back,
# a step of 10 pixels every 20 ms, for 10 s.
moves=()
for ((pass = 0; pass < 5; pass++)); do
  for ((x = 390; x < 890; x += 10)); do moves+=(mousemove "$x" 780 sleep 0.02); done
  for ((x = 890; x > 390; x -= 10)); do moves+=(mousemove "$x" 780 sleep 0.02); done
done
read -r sweep sweep_x sweep_w < <(measure xdotool "${moves[@]}")

kill -0 "$pid" 2>/dev/null || { echo "idle-cpu: velmora stopped:" >&2; cat "$work/velmora.log" >&2; exit 1; }
echo "velmora with $icons icons and $others other windows on Xvfb 1280x800 + Openbox, CPU time as a share of one core:"
echo "  pointer away, 10 s:             $idle (X server $idle_x), $idle_w wake-ups a second"
echo "  pointer sweeping the row, 10 s: $sweep (X server $sweep_x), $sweep_w wake-ups a second"
