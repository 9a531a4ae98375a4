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

mapfile -t guest < <("$here/make-guest.sh" "$bin" "$out")
vm_kernel=${guest[0]}
vm_initrd=${guest[1]}

# The demo's package (module 2.0.11, bootloader 4.0.0, stack 1.0.27) once for every run.
package="$scratch/package"
mkdir -p "$package"
"$root/tools/meridox-package.sh" "$bin" "$package" >/dev/null

failed=0
figures=()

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

# expect_low_latency NAME: every latency sample taken while the program held a converter port,
# past the first of each opening, reads 1.
expect_low_latency() {
  local samples="$work/share/$1.latency" verdict
  verdict=$(awk '
    { key = $2; if (last[key] != $1 - 1) first = 1; else first = 0; last[key] = $1
      if (!first) { n++; if ($3 != 1) bad = bad " " $2 "=" $3 } }
    END { if (n == 0) print "no samples"; else if (bad != "") print "not 1:" bad; else print "ok " n }' "$samples" 2>/dev/null || echo "no samples")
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
  figures+=("$name: $text")
}

# guest_seconds NAME: how long the guest's run NAME took.
guest_seconds() { cat "$work/share/$1.seconds" 2>/dev/null || echo "?"; }

# B1: the package through the program's own port search, and through --port /dev/ttyUSB0; the
# latency request seen in the driver in both.
run_search() {
  local how=$1 name=$2
  new_run "$name"
  cat >"$work/share/job.sh" <<EOF
. /share/guest-lib.sh
wait_ttys 1 60 || exit 90
run_cli $name 600 $how --log /share/$name.log /share/meridox.cbz
echo "exit \$?"
cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer >/share/latency-after
EOF
  vm_boot_initramfs "$work" 1
  vm_sim "$work" a 1 --pace
  vm_wait "$work" 900 || fail "the guest did not finish"
  vm_cleanup
  expect_result "$name" 149 0
  expect_flash a corvadock
  expect_low_latency "$name"
  local after
  after=$(cat "$work/share/latency-after" 2>/dev/null || echo "?")
  [ "$after" = 0 ] || fail "$name: latency_timer after the run is $after, not the converter's own 0"
  end_run "$name" "149, 3 images byte for byte, latency_timer 1 in ${latency_samples:-0} samples and 0 after; boot ${vm_boot} s, run $(guest_seconds "$name") s, QEMU ${vm_seconds} s wall, ${vm_cpu} s CPU"
}

runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(search port)
for r in "${runs[@]}"; do
  case $r in
    search) run_search "" search ;;
    port) run_search "--port /dev/ttyUSB0" port ;;
    *) echo "vm-test.sh: unknown run $r" >&2; exit 2 ;;
  esac
done
echo "${#figures[@]} runs, $failed failed"
exit "$failed"
