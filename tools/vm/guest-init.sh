#!/bin/sh
# The test guest's init: the kernel's file systems, the converter's driver and the 9p share, then
# the share's job.sh, its output and exit status written back to the share; then the machine
# stops (QEMU runs with -no-reboot, so the reboot ends it).
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /tmp
# With corva.root=DEVICE on the kernel's command line the guest is a whole system on that disk:
# its systemd starts from there.
for word in $(cat /proc/cmdline); do
  case $word in
    corva.root=*)
      for m in virtio_pci virtio_blk crc32c_generic ext4; do modprobe "$m" || echo "guest: modprobe $m failed"; done
      mkdir -p /newroot
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        mount -t ext4 "${word#corva.root=}" /newroot 2>/dev/null && break
        sleep 0.2
      done
      mount --move /dev /newroot/dev
      umount /proc /sys /tmp 2>/dev/null
      exec switch_root /newroot /sbin/init
      ;;
  esac
done
for m in xhci_pci ftdi_sio virtio_pci 9pnet_virtio 9p; do modprobe "$m" || echo "guest: modprobe $m failed"; done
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
  export HOME=/root PATH=/usr/bin:/bin:/sbin
  cd /share
  sh /share/job.sh >/share/job.out 2>&1
  echo $? >/share/job.status
  read -r up _ </proc/uptime
  echo "$up" >/share/end-seconds
  sync
else
  echo "guest: the share could not be mounted"
fi
reboot -f
