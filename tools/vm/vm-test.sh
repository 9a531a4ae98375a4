#!/usr/bin/env bash
# The upgrader on the kernel's own FTDI driver: corvadock-cli in a QEMU guest (software
# emulation, Debian's kernel), each simulated dock's converter QEMU's usb-serial (an FT232 to the
# guest's ftdi_sio), unplugged and plugged back in at every reboot that re-enumerates the dock.
#   tools/vm/vm-test.sh [RUN...]   (default: every run; ./run vm-test builds first)
# Runs: search port station2 station4 watch gone held debian. Each prints its figures; the exit
# status is the number of runs that failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
here="$root/tools/vm"
bin="$root/build/bin"
out="$root/build/vm"
# shellcheck source=vm-lib.sh
. "$here/vm-lib.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/corvadock-vm.XXXXXX")
keep=${CORVA_VM_KEEP:-}
finish() {
  vm_cleanup
  if [ -n "$keep" ]; then echo "work folders kept in $scratch"; else rm -rf "$scratch"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

all_runs=(search port station2 station4 watch gone held debian)
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=("${all_runs[@]}")
for r in "${runs[@]}"; do
  case " ${all_runs[*]} " in
    *" $r "*) ;;
    *) echo "vm-test.sh: unknown run $r (runs: ${all_runs[*]})" >&2; exit 2 ;;
  esac
done

mapfile -t guest < <("$here/make-guest.sh" "$bin" "$out")
vm_kernel=${guest[0]}
vm_initrd=${guest[1]}

# The demo's package (module 2.0.11, bootloader 4.0.0, stack 1.0.27) once for every run.
package="$scratch/package"
mkdir -p "$package"
"$root/tools/meridox-package.sh" "$bin" "$package" >/dev/null

failed=0
results=()

# new_run NAME: a work folder with a share holding the package and the guest's helpers.
new_run() {
  work="$scratch/$1"
  mkdir -p "$work/share"
  cp "$package/meridox.cbz" "$here/guest-lib.sh" "$work/share/"
  run_failures=()
}

# fail TEXT: the run fails, with the reason.
fail() { run_failures+=("$1"); }

# expect_result NAME ID STATUS: the guest's run NAME ended with "result ID" and exit STATUS.
expect_result() {
  local name=$1 id=$2 status=$3 got
  got=$(cat "$work/share/$name.status" 2>/dev/null || echo "none")
  [ "$got" = "$status" ] || fail "$name: exit status $got, not $status"
  grep -q "^result $id: " "$work/share/$name.out" 2>/dev/null || fail "$name: no \"result $id\" (last: $(grep '^result' "$work/share/$name.out" 2>/dev/null | tail -n 1))"
}

# expect_flash TAG DOCK: the simulator TAG's dock DOCK holds the package's three images.
expect_flash() {
  local tag=$1 dock=$2 kind file
  for kind in module:rm5200.zip boot:boot.bin app:stack.bin; do
    file="$work/flash-$tag/$dock-${kind%%:*}.bin"
    cmp -s "$file" "$package/${kind#*:}" || fail "$dock: ${kind#*:} not written byte for byte"
  done
}

# expect_low_latency NAME: every latency sample taken while the program held a converter port
# reads 1, but for the first and the last of each opening (the sampler may look between the
# open and the request, or between putting the old value back and the close).
expect_low_latency() {
  local samples="$work/share/$1.latency" verdict
  verdict=$(awk '
    function judge(  i) { for (i = 2; i < m; i++) { n++; if (v[i] != 1) bad = bad " " tty "=" v[i] } m = 0 }
    { if ($2 != tty || $1 != last + 1) judge(); tty = $2; last = $1; v[++m] = $3 }
    END { judge(); if (n == 0) print "no samples"; else if (bad != "") print "not 1:" bad; else print "ok " n }' \
    "$samples" 2>/dev/null || echo "no samples")
  case $verdict in
    ok*) latency_samples=${verdict#ok } ;;
    *) fail "$1: latency_timer while the port was held: $verdict" ;;
  esac
}

# end_run NAME TEXT: prints the run's outcome and figures.
end_run() {
  local name=$1 text=$2
  if [ ${#run_failures[@]} -eq 0 ]; then
    echo "PASS $name: $text"
  else
    failed=$((failed + 1))
    echo "FAIL $name: $text"
    printf '     %s\n' "${run_failures[@]}"
    if [ -f "$work/share/job.out" ]; then sed 's/^/     guest: /' "$work/share/job.out" | tail -n 20; fi
  fi
  results+=("$name: $text")
}

# boot_and_wait [SIM ARGS...]: the busybox guest with one simulator on a paced line, until its job
# is done (15 minutes at most).
boot_and_wait() {
  vm_boot_initramfs "$work" 1
  vm_sim "$work" a 1 --pace "$@"
  vm_wait "$work" 900 || fail "the guest did not finish"
  vm_cleanup
}

# figures NAME: the boot, the guest's run NAME, QEMU's wall time and CPU.
figures() {
  echo "boot ${vm_boot} s, run $(cat "$work/share/$1.seconds" 2>/dev/null || echo "?") s, QEMU ${vm_seconds} s wall, ${vm_cpu} s CPU"
}

# the package through the program's own port search, and through --port /dev/ttyUSB0; the
# latency request seen in the driver in both.
run_search() {
  local how=$1 name=$2
  new_run "$name"
  cat >"$work/share/job.sh" <<EOF
. /share/guest-lib.sh
wait_ttys 1 60 || exit 90
run_cli $name 600 $how --log /share/$name.log /share/meridox.cbz
echo "exit \$?"
# Back from its last reboot, the dock identified: the converter's own value before and after.
wait_gone ttyUSB0 5
wait_ttys 1 60 || exit 91
cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer >/share/latency-before
run_cli $name-identify 120 $how --identify
cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer >/share/latency-after
EOF
  boot_and_wait
  expect_result "$name" 149 0
  expect_flash a corvadock
  expect_low_latency "$name"
  # Too short for the samples (it holds the port for well under a second): only the value the
  # converter is left with.
  expect_result "$name-identify" 0 0
  local before after
  before=$(cat "$work/share/latency-before" 2>/dev/null || echo "?")
  after=$(cat "$work/share/latency-after" 2>/dev/null || echo "?")
  [ "$after" = "$before" ] || fail "$name: latency_timer $before before --identify, $after after it"
  end_run "$name" "latency_timer 1 while held, $before again after; $(figures "$name")"
}

# a station of N docks (--all), each re-enumerating at every reboot: every dock written, and
# the program exits (a station that deadlocks at the first unplug is stopped by the limit).
run_station() {
  local n=$1 name=station$1 i
  new_run "$name"
  cat >"$work/share/job.sh" <<EOF
. /share/guest-lib.sh
wait_ttys $n 60 || exit 90
run_cli $name 600 --all --log-dir /share/$name-logs /share/meridox.cbz
echo "exit \$?"
EOF
  boot_and_wait --devices "$n"
  local got
  got=$(cat "$work/share/$name.status" 2>/dev/null || echo "none")
  [ "$got" = 0 ] || fail "$name: exit status $got, not 0 (124: stopped by the limit, the program never exited)"
  for i in $(seq "$n"); do expect_flash a "corvadock$i"; done
  end_run "$name" "$n docks, exit $got; $(figures "$name")"
}

# --watch; a dock written, then unplugged while the watch idles, then another plugged in
# while it watches and written; Ctrl+C ends the watch.
run_watch() {
  local name=watch
  new_run "$name"
  cat >"$work/share/job.sh" <<'EOF'
. /share/guest-lib.sh
wait_ttys 1 60 || exit 90
run_cli watch 900 --watch --log-dir /share/watch-logs /share/meridox.cbz &
runner=$!
tries=0
# The second dock written, and identified again after its last reboot.
until [ "$(cat /share/watch.out 2>/dev/null | grep -c ': result 149: ')" -ge 2 ] &&
      [ "$(cat /share/watch.out 2>/dev/null | grep -c ': result 0: ')" -ge 2 ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 1600 ] || { echo "guest: the second dock was not written within 800 s"; break; }
  sleep 0.5
done
echo "guest: Ctrl+C"
kill -INT "$(cat /share/watch.pid)"
wait "$runner"
echo "exit $(cat /share/watch.status)"
EOF
  vm_boot_initramfs "$work" 2
  vm_sim "$work" a 1 --pace --name docka --usb-port 1
  local first=$vm_sim_pid
  # The first dock written and identified again after its last reboot: the watch idles.
  if vm_wait_for_text "$work/share/watch.out" ": result 0: " 400; then
    sleep 2
    vm_stop_sim "$first"  # unplugged while the watch idles
    sleep 2
    vm_sim "$work" b 2 --pace --name dockb --usb-port 2
  else
    fail "the first dock was not written and identified again within 400 s"
  fi
  vm_wait "$work" 900 || fail "the guest did not finish"
  vm_cleanup
  local got
  got=$(cat "$work/share/watch.status" 2>/dev/null || echo "none")
  [ "$got" = 0 ] || fail "watch: exit status $got after Ctrl+C, not 0"
  expect_flash a docka
  expect_flash b dockb
  grep -q "^summary:" "$work/share/watch.out" 2>/dev/null || fail "watch: no summary after Ctrl+C"
  end_run "$name" "2 docks one after the other, the first unplugged while idle, exit $got after Ctrl+C; $(figures watch)"
}

# the dock unplugged during the stack's download and never plugged back: 211, exit 4, and
# the program exits.
run_gone() {
  local name=gone
  new_run "$name"
  cat >"$work/share/job.sh" <<EOF
. /share/guest-lib.sh
wait_ttys 1 60 || exit 90
run_cli $name 600 --log /share/$name.log /share/meridox.cbz
echo "exit \$?"
EOF
  boot_and_wait --fault hangup@write:after=10
  expect_result "$name" 211 4
  end_run "$name" "unplugged during the stack, never back; $(figures "$name")"
}

# another program holds the dock's old node open, so at every re-enumeration the converter
# comes back as ttyUSB1: the dock is followed by its USB serial number, and written.
run_held() {
  local name=held
  new_run "$name"
  cat >"$work/share/job.sh" <<EOF
. /share/guest-lib.sh
wait_ttys 1 60 || exit 90
# A terminal left open by another program (the line made local first, so the open does not wait
# for a carrier this converter never reports).
stty -F /dev/ttyUSB0 clocal
sleep 100000 </dev/ttyUSB0 &
run_cli $name 600 --log /share/$name.log /share/meridox.cbz
echo "exit \$?"
EOF
  boot_and_wait
  expect_result "$name" 149 0
  expect_flash a corvadock
  # The samples name the nodes the program held: the old one, then the one it came back as.
  grep -q ttyUSB1 "$work/share/$name.latency" 2>/dev/null || fail "$name: the program never held ttyUSB1"
  end_run "$name" "the old node held open; $(figures "$name")"
}

# a Debian 12 guest (systemd, udev, ModemManager, brltty) booted from a disk image with
# snapshot=on; the project's .deb installed there with apt; the dock plugged in after it and
# upgraded by a user in dialout on the port's /dev/serial/by-id link.
run_debian() {
  local name=debian deb image
  new_run "$name"
  if [ "$(id -u)" -ne 0 ]; then
    fail "the Debian root is made with debootstrap and chroot, which need root"
    end_run "$name" "not run"
    return
  fi
  deb=$(ls "$root"/build/default/package/corvadock-upgrader_*_amd64.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ] || [ "$deb" -ot "$bin/corvadock-cli" ]; then
    "$root/tools/package/make-deb.sh" "$root/build/default" >"$work/make-deb.log" 2>&1 || {
      fail "the package could not be made: $work/make-deb.log"
      end_run "$name" "not run"
      return
    }
    deb=$(ls "$root"/build/default/package/corvadock-upgrader_*_amd64.deb | head -n 1)
  fi
  local made
  made=$(date +%s)
  image=$("$here/make-debian.sh" "$deb" "$(dirname "$(dirname "$vm_kernel")")" "$out") || {
    fail "the Debian root could not be made"
    end_run "$name" "not run"
    return
  }
  made=$(( $(date +%s) - made ))
  cp "$deb" "$work/share/"
  cp "$here/debian-run.sh" "$work/share/job.sh"
  vm_start "$work" 1 -kernel "$vm_kernel" -initrd "$vm_initrd" \
    -append "console=ttyS0 quiet corva.root=/dev/vda panic=-1" \
    -drive "file=$image,format=raw,if=virtio,snapshot=on"
  # The dock is plugged in once the package is installed, as a user would.
  if vm_wait_for_file "$work/share/installed" 400; then
    vm_sim "$work" a 1 --pace
  else
    fail "the guest did not boot and install the package within 400 s"
  fi
  vm_wait "$work" 1200 || fail "the guest did not finish"
  vm_cleanup
  local s=$work/share
  [ "$(cat "$s/apt.status" 2>/dev/null)" = 0 ] || fail "apt-get install of the package failed: $(tail -n 3 "$s/apt.out" 2>/dev/null)"
  [ "$(cat "$s/mm-active.txt" 2>/dev/null)" = active ] || fail "ModemManager was not running: $(cat "$s/mm-active.txt" 2>/dev/null)"
  grep -q '^install ok installed' "$s/brltty-status.txt" 2>/dev/null || fail "brltty was not installed"
  local brltty
  if grep -q '/dev/serial/by-id/' "$s/nodes.txt" 2>/dev/null || grep -q 'usb-' "$s/nodes.txt" 2>/dev/null; then
    brltty="brltty installed, left the converter alone"
    expect_result "$name" 149 0
    expect_flash a corvadock
    expect_low_latency "$name"
    grep -q '^ID_MM_DEVICE_IGNORE=1$' "$s/udev.txt" 2>/dev/null || fail "the udev rule was not applied: no ID_MM_DEVICE_IGNORE=1"
    [ "$(cat "$s/node-access.txt" 2>/dev/null)" = "dialout 660" ] || fail "the port is $(cat "$s/node-access.txt" 2>/dev/null), not dialout 660"
    [ ! -s "$s/mm-held.txt" ] || fail "ModemManager held the dock's port: $(head -n 1 "$s/mm-held.txt")"
    if grep -qi 'ttyUSB' "$s/mm-journal.txt" 2>/dev/null; then fail "ModemManager's journal names the port: $(grep -i ttyUSB "$s/mm-journal.txt" | head -n 1)"; fi
  else
    # brltty took the converter: the program must say so, as the README says.
    brltty="brltty took the converter"
    expect_result "$name" 142 3
    grep -q "^hint: .*brltty" "$s/$name.out" 2>/dev/null || fail "no brltty hint: $(tail -n 2 "$s/$name.out" 2>/dev/null)"
  fi
  end_run "$name" "$brltty; root image $made s (cached when 0-1), $(figures "$name")"
}

for r in "${runs[@]}"; do
  case $r in
    search) run_search "" search ;;
    port) run_search "--port /dev/ttyUSB0" port ;;
    station2) run_station 2 ;;
    station4) run_station 4 ;;
    watch) run_watch ;;
    gone) run_gone ;;
    held) run_held ;;
    debian) run_debian ;;
  esac
done
echo "${#results[@]} runs, $failed failed"
exit "$failed"
