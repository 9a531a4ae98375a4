#!/bin/sh
# The test guests' job from their 9p share (run by the initramfs's init, and by the Debian root's
# corva-job service): the share mounted, its job.sh run with its output and exit status written
# back, then the machine stops (QEMU runs with -no-reboot, so the reboot ends it).
modprobe 9pnet_virtio 2>/dev/null
modprobe 9p 2>/dev/null
mkdir -p /share
# The virtio device is probed in the background: a few tries, a second at most.
mounted=false
for _ in 1 2 3 4 5 6 7 8 9 10; do
  if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share 2>/dev/null; then
    mounted=true
    break
  fi
  sleep 0.1
done
if $mounted; then
  read -r up _ </proc/uptime
  echo "$up" >/share/boot-seconds
  export HOME="${HOME:-/root}"
  sh /share/job.sh >/share/job.out 2>&1
  echo $? >/share/job.status
  read -r up _ </proc/uptime
  echo "$up" >/share/end-seconds
  sync
else
  echo "guest: the share could not be mounted"
fi
if command -v systemctl >/dev/null 2>&1; then systemctl --force --force reboot; else reboot -f; fi
