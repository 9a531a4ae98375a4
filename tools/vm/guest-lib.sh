# Helpers of the guest's jobs (sourced from the share as /share/guest-lib.sh; busybox sh).

# The guest's seconds since its boot.
now() {
  read -r up _ </proc/uptime
  echo "$up"
}

# wait_ttys N LIMIT: until N converter ports are in /dev, LIMIT seconds at most.
wait_ttys() {
  tries=$(($2 * 10))
  while [ "$(ls /dev/ttyUSB* 2>/dev/null | wc -l)" -lt "$1" ]; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "guest: $1 converter port(s) did not appear within $2 s: $(ls /dev/ttyUSB* 2>/dev/null)"
      return 1
    fi
    sleep 0.1
  done
}

# wait_gone TTY LIMIT: until TTY (ttyUSB0) has gone from sysfs, LIMIT seconds at most (a dock
# rebooting after its run); no failure when it never went.
wait_gone() {
  tries=$(($2 * 10))
  while [ -e /sys/class/tty/"$1" ] && [ "$tries" -gt 0 ]; do
    tries=$((tries - 1))
    sleep 0.1
  done
}

# sample_latency PID FILE: while PID runs, five times a second, one line per converter port it
# holds open: "SAMPLE TTY LATENCY_TIMER" (the sample's number tells one open from the next).
sample_latency() {
  n=0
  while kill -0 "$1" 2>/dev/null; do
    n=$((n + 1))
    for fd in /proc/"$1"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      case $target in
        /dev/ttyUSB*)
          tty=${target#/dev/}
          echo "$n $tty $(cat /sys/bus/usb-serial/devices/"$tty"/latency_timer 2>/dev/null)"
          ;;
      esac
    done
    sleep 0.2
  done >>"$2"
}

# run_cli NAME LIMIT ARGS...: corvadock-cli with ARGS, LIMIT seconds at most (then SIGTERM);
# its output in /share/NAME.out, its exit status in /share/NAME.status, its seconds in
# /share/NAME.seconds, its process id in /share/NAME.pid, the latency samples in
# /share/NAME.latency.
run_cli() {
  name=$1
  limit=$2
  shift 2
  start=$(now)
  timeout "$limit" corvadock-cli "$@" >/share/"$name".out 2>&1 &
  pid=$!
  echo "$pid" >/share/"$name".pid
  sample_latency "$pid" /share/"$name".latency &
  wait "$pid"
  status=$?
  end=$(now)
  echo "$status" >/share/"$name".status
  echo "$start $end" | awk '{printf "%.1f\n", $2 - $1}' >/share/"$name".seconds
  return "$status"
}
