# The Debian guest's run (the share's job.sh there, run as root by the corva-job service): the
# project's package installed with apt, then (once the host has plugged the dock in) the upgrade
# by a user in dialout who is not root, on the port's /dev/serial/by-id link; what udev,
# ModemManager and brltty did is written to the share beside it.
set -u
share=/share

echo "== apt-get install the package"
# The guest has no network: apt finds every dependency installed already.
cp "$share"/corvadock-upgrader_*.deb /tmp/
apt-get install -y /tmp/corvadock-upgrader_*.deb >"$share/apt.out" 2>&1
echo $? >"$share/apt.status"
echo "== installed; waiting for the dock"
touch "$share/installed"

# The converter's port and its link (udev makes the link); brltty may take the converter first.
tries=0
until ls /dev/serial/by-id/* >/dev/null 2>&1; do
  tries=$((tries + 1))
  [ "$tries" -lt 900 ] || break
  sleep 0.1
done
link=$(ls /dev/serial/by-id/* 2>/dev/null | head -n 1)
echo "link: ${link:-none}"
ls -l /dev/serial/by-id/ /dev/ttyUSB* >"$share/nodes.txt" 2>&1
if [ -n "$link" ]; then
  udevadm info -q property -n "$link" >"$share/udev.txt" 2>&1
  stat -c '%G %a' "$(readlink -f "$link")" >"$share/node-access.txt"
fi
systemctl is-active ModemManager >"$share/mm-active.txt" 2>&1
dpkg-query -W -f='${Status}\n' brltty >"$share/brltty-status.txt" 2>&1
systemctl is-active brltty >>"$share/brltty-status.txt" 2>&1
mm=$(pgrep -x ModemManager | head -n 1)

echo "== the upgrade as corvauser"
if [ -n "$link" ]; then
  set -- --port "$link"
else
  set --  # brltty has the converter: the port search says why nothing is found
fi
mkdir -p "$share/user"
chmod 1777 "$share/user"  # the user's log
start=$(cut -d' ' -f1 /proc/uptime)
runuser -u corvauser -- timeout 600 corvadock-cli "$@" --log "$share/user/debian.log" "$share/meridox.cbz" \
  >"$share/debian.out" 2>&1 &
runner=$!
# While it runs: what the program and ModemManager hold open, five times a second.
n=0
while kill -0 "$runner" 2>/dev/null; do
  n=$((n + 1))
  for pid in $(pgrep -u corvauser -x corvadock-cli); do
    for fd in /proc/"$pid"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      case $target in
        /dev/ttyUSB*) tty=${target#/dev/}; echo "$n $tty $(cat /sys/bus/usb-serial/devices/"$tty"/latency_timer)" >>"$share/debian.latency" ;;
      esac
    done
  done
  if [ -n "$mm" ]; then
    for fd in /proc/"$mm"/fd/*; do
      target=$(readlink "$fd" 2>/dev/null) || continue
      case $target in /dev/ttyUSB*) echo "$n $target" >>"$share/mm-held.txt" ;; esac
    done
  fi
  sleep 0.2
done
wait "$runner"
status=$?
echo "$status" >"$share/debian.status"
echo "$start $(cut -d' ' -f1 /proc/uptime)" | awk '{printf "%.1f\n", $2 - $1}' >"$share/debian.seconds"
echo "exit $status"
journalctl -u ModemManager --no-pager >"$share/mm-journal.txt" 2>&1
mmcli -L >"$share/mmcli.txt" 2>&1
journalctl -b --no-pager >"$share/journal.txt" 2>&1
exit "$status"
