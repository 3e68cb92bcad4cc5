#!/usr/bin/env bash
# Measures what the whole program costs on the simulated display while nothing happens, with
# the window watcher listing 20 windows of other applications (five applications with four
# windows each) and a row of 10 icons: the CPU time of every thread of velmora-sim over 10 s,
# as a share of one core, and their wake-ups a second (voluntary context switches). Compare
# with WATCHER_WINDOWS=0 to see the watcher's own share.
#
# Usage: bench/watcher-idle.sh [BUILD_FOLDER]    (default: build; build it first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
windows=${WATCHER_WINDOWS:-20}
[[ -x $build/velmora-sim ]] || { echo "watcher-idle: $build/velmora-sim is not built." >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench.XXXXXX")
pid=
finish() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

python3 scripts/make-demo-icons.py "$work/pictures" >/dev/null
pictures=("$work"/pictures/*.png)
{
  echo "screen 0 0 1279 799"
  for ((i = 0; i < windows; i++)); do
    if ((i % 4 == 0)); then echo "app application/x-vnd.bench-app$((i / 4))"; fi
    echo "window application/x-vnd.bench-app$((i / 4)) Window number $i $((20 * i)) $((10 * i)) $((20 * i + 400)) $((10 * i + 300))"
  done
  echo "start"
  for ((i = 0; i < 10; i++)); do echo "add-icon ${pictures[i % ${#pictures[@]}]} /boot/home"; done
  echo "pointer 640 100"
  echo "settle"
  echo "echo ready"
  echo "wait 12000"
  echo "quit"
} >"$work/bench.vsim"

mkfifo "$work/out"
"$build/velmora-sim" <"$work/bench.vsim" >"$work/out" 2>"$work/err" &
pid=$!
exec 3<"$work/out"
while IFS= read -r -t 60 line <&3; do
  [[ $line == ready ]] && break
done
[[ ${line:-} == ready ]] || { echo "watcher-idle: the scenario did not start:" >&2; cat "$work/err" >&2; exit 1; }
# Keep reading so the program never blocks on a full pipe.
cat <&3 >/dev/null &

# shellcheck source=bench/proc-counts.sh
source bench/proc-counts.sh
cpu_threads "$pid" >"$work/cpu.0"
wakeup_threads "$pid" >"$work/wake.0"
t0=$(now_ns)
sleep 10
t1=$(now_ns)
cpu_threads "$pid" >"$work/cpu.1"
wakeup_threads "$pid" >"$work/wake.1"
awk -v c="$(counts_spent "$work/cpu.0" "$work/cpu.1")" -v w="$(counts_spent "$work/wake.0" "$work/wake.1")" \
  -v t=$((t1 - t0)) -v n="$windows" \
  'BEGIN { printf "velmora-sim, %d listed windows, 10 icons, nothing happening: %.3f%% of one core, %.1f wake-ups a second\n", n, 100 * c / t, w / (t / 1e9) }'
