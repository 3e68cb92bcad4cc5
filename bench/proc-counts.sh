# What the benchmarks count of a running process, read from /proc: sourced, not run.
#
# cpu_threads PID...      one "thread nanoseconds" line per thread, from the scheduler's count
# wakeup_threads PID...   one "thread switches" line per thread: its voluntary context switches,
#                         each of which is one sleep and so one wake-up
# counts_spent BEFORE AFTER   what the threads added between two such listings; a thread that
#                         ended in between counts for nothing rather than less than nothing

cpu_threads() {
  local pid task
  for pid in "$@"; do
    for task in "/proc/$pid"/task/*; do
      [[ -r $task/schedstat ]] && echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)"
    done
  done
}

wakeup_threads() {
  local pid task
  for pid in "$@"; do
    for task in "/proc/$pid"/task/*; do
      [[ -r $task/status ]] &&
        echo "${task##*/} $(awk '/^voluntary_ctxt_switches:/ { print $2 }' "$task/status" 2>/dev/null)"
    done
  done
}

counts_spent() {
  awk 'NR == FNR { before[$1] = $2; next } $2 != "" { s += $2 - before[$1] }
    END { printf "%.0f\n", s }' "$1" "$2"
}

now_ns() { date +%s%N; }
