#!/bin/sh
# The test guest's init: the kernel's file systems and the converter's driver, then the share's
# job (share-job.sh).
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
for m in xhci_pci ftdi_sio virtio_pci; do modprobe "$m" || echo "guest: modprobe $m failed"; done
export HOME=/root PATH=/usr/bin:/bin:/sbin
exec /bin/share-job
