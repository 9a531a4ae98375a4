#!/bin/sh
# The Debian guest's job at boot (the corva-job service): the 9p share mounted, its job.sh run
# with its output and exit status written back, then the machine stops (QEMU runs with
# -no-reboot, so the reboot ends it).
modprobe 9pnet_virtio
modprobe 9p
mkdir -p /share
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /share; then
  read -r up _ </proc/uptime
  echo "$up" >/share/boot-seconds
  sh /share/job.sh >/share/job.out 2>&1
  echo $? >/share/job.status
  read -r up _ </proc/uptime
  echo "$up" >/share/end-seconds
  sync
else
  echo "corva-job: the share could not be mounted"
fi
systemctl --force --force reboot
