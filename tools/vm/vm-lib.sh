# The test guest's machinery, sourced by tools/vm/vm-test.sh: QEMU under software emulation with
# an xHCI controller, the simulators whose converters it plugs in (corvadock-sim --qmp), a 9p
# share, and bounded waits. Every process started here is ended by vm_cleanup, on every exit.

vm_pids=()

# Ends what this script started, each by its own id: the simulators first (they unplug their
# converters), then QEMU.
vm_cleanup() {
  local pid
  for pid in "${vm_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${vm_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  vm_pids=()
}

# vm_forget PID: a process that has ended, no longer to be cleaned up.
vm_forget() {
  local keep=() pid
  for pid in "${vm_pids[@]}"; do [ "$pid" = "$1" ] || keep+=("$pid"); done
  vm_pids=("${keep[@]}")
}

# vm_start WORK QMP_COUNT [QEMU ARGS...]: boots the guest with WORK/share as its share and
# QMP_COUNT machine-protocol sockets WORK/qmp1.sock...; the console goes to WORK/console.log.
# Sets vm_qemu_pid and vm_started (seconds since the epoch, with fractions).
vm_start() {
  local work=$1 count=$2
  shift 2
  local qmp=() i
  for i in $(seq "$count"); do
    rm -f "$work/qmp$i.sock"
    qmp+=(-qmp "unix:$work/qmp$i.sock,server=on,wait=off")
  done
  vm_started=$(date +%s.%N)
  qemu-system-x86_64 -accel tcg -nic none -m 768 -smp "${VM_CPUS:-1}" -display none -no-reboot \
    -serial "file:$work/console.log" -monitor none \
    -device qemu-xhci,id=xhci \
    -virtfs "local,path=$work/share,mount_tag=share,security_model=none" \
    "${qmp[@]}" "$@" >"$work/qemu.out" 2>&1 </dev/null &
  vm_qemu_pid=$!
  vm_pids+=("$vm_qemu_pid")
  for i in $(seq "$count"); do
    for _ in $(seq 100); do [ -S "$work/qmp$i.sock" ] && break; sleep 0.05; done
  done
}

# vm_boot_initramfs WORK QMP_COUNT: the busybox guest (kernel and initramfs from make-guest.sh).
vm_boot_initramfs() {
  vm_start "$1" "$2" -kernel "$vm_kernel" -initrd "$vm_initrd" \
    -append "console=ttyS0 quiet panic=-1"
}

# The CPU seconds (user and system) a running process has used so far.
vm_cpu_seconds() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # utime and stime are the 12th and 13th fields after the command's name.
  set -- $stat
  echo "${12} ${13}" | awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($1 + $2) / hz}'
}

# vm_wait WORK LIMIT: waits at most LIMIT seconds for QEMU to end (the guest's job done). Sets
# vm_seconds (wall time), vm_cpu (QEMU's CPU seconds) and vm_boot (the guest's seconds to its
# job); 1 when QEMU had to be stopped.
vm_wait() {
  local work=$1 limit=$2 deadline cpu
  deadline=$(( $(date +%s) + limit ))
  vm_cpu=0
  while kill -0 "$vm_qemu_pid" 2>/dev/null; do
    cpu=$(vm_cpu_seconds "$vm_qemu_pid") && vm_cpu=$cpu
    if [ "$(date +%s)" -ge "$deadline" ]; then
      echo "   the guest did not finish within $limit s: stopped" >&2
      kill "$vm_qemu_pid" 2>/dev/null || true
      wait "$vm_qemu_pid" 2>/dev/null || true
      vm_forget "$vm_qemu_pid"
      return 1
    fi
    sleep 0.2
  done
  wait "$vm_qemu_pid" 2>/dev/null || true
  vm_forget "$vm_qemu_pid"
  vm_seconds=$(echo "$(date +%s.%N) $vm_started" | awk '{printf "%.1f", $1 - $2}')
  vm_boot=$(cat "$work/share/boot-seconds" 2>/dev/null || echo "?")
  return 0
}

# vm_sim WORK TAG QMP_INDEX [SIM ARGS...]: a simulator whose docks the guest sees on its USB
# ports; its flash in WORK/flash-TAG, its output in WORK/sim-TAG.{out,err}. Sets vm_sim_pid.
# A dock's last reply before a reboot has 300 ms to reach the guest before its converter is
# unplugged (the simulator's own default is 50): a real host controller polls the converter on
# its own, but an emulated guest on a busy machine polls QEMU's usb-serial late, and the reply
# would go with the unplug.
vm_sim() {
  local work=$1 tag=$2 qmp=$3
  shift 3
  "$bin/corvadock-sim" --port-dir "$work/ports-$tag" --qmp "$work/qmp$qmp.sock" --flash-out "$work/flash-$tag" \
    --reset-delay 300 "$@" >"$work/sim-$tag.out" 2>"$work/sim-$tag.err" </dev/null &
  vm_sim_pid=$!
  vm_pids+=("$vm_sim_pid")
}

# vm_stop_sim PID: stops a simulator (its converters are unplugged) and waits for it, 10 s at most.
vm_stop_sim() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  vm_forget "$1"
}

# vm_wait_for_file FILE LIMIT: waits at most LIMIT seconds until FILE exists (and QEMU runs).
vm_wait_for_file() {
  local deadline=$(( $(date +%s) + $2 ))
  until [ -e "$1" ]; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    kill -0 "$vm_qemu_pid" 2>/dev/null || return 1
    sleep 0.2
  done
}

# vm_wait_for_text FILE TEXT LIMIT: waits at most LIMIT seconds until FILE holds TEXT.
vm_wait_for_text() {
  local file=$1 text=$2 limit=$3 deadline
  deadline=$(( $(date +%s) + limit ))
  until grep -qF -- "$text" "$file" 2>/dev/null; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    kill -0 "$vm_qemu_pid" 2>/dev/null || return 1
    sleep 0.2
  done
}
