#!/usr/bin/env bash
# A Debian 12 root for the test guest, as an ext4 disk image: debootstrap from Debian's mirror
# with systemd, udev, ModemManager, brltty and the libraries the project's package depends on (the
# guest has no network, so apt installs the package itself from the share without downloading),
# a user in dialout, the kernel's modules for the guest's devices, and a service that runs the
# share's job.sh at boot and stops the machine. Cached in OUT by the hash of its inputs; prints
# the image's path. Needs root (debootstrap, chroot).
#   tools/vm/make-debian.sh DEB KERNEL_DIR OUT   DEB: the package (for its dependencies)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=${1:?usage: make-debian.sh DEB KERNEL_DIR OUT}
kdir=${2:?usage: make-debian.sh DEB KERNEL_DIR OUT}
out=${3:?usage: make-debian.sh DEB KERNEL_DIR OUT}
mirror=${CORVA_DEBIAN_MIRROR:-http://deb.debian.org/debian}
suite=bookworm

if [ "$(id -u)" -ne 0 ]; then
  echo "make-debian.sh: debootstrap and chroot need root" >&2
  exit 1
fi
kver=$(basename "$(ls -d "$kdir"/lib/modules/*)")

# The package's dependencies without their versions: installed now, so the guest's apt finds
# every one of them already there.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/|.*//; s/ //g' | grep -v '^$' | sort -u | paste -sd, -)
base="systemd,systemd-sysv,udev,dbus,procps,kmod,util-linux,apt"
extra="modemmanager brltty ${depends//,/ }"
# What the guest's kernel needs of its modules: the disk, the share, the converter.
modules=(kernel/drivers/usb kernel/drivers/virtio kernel/drivers/block/virtio_blk.ko kernel/fs/9p kernel/net/9p
  kernel/fs/netfs kernel/fs/fscache kernel/fs/ext4 kernel/fs/jbd2 kernel/fs/mbcache.ko kernel/lib/crc16.ko
  kernel/crypto/crc32c_generic.ko)

key=$( {
  echo "$mirror $suite $base $extra ${modules[*]} $kver"
  cat "$here/make-debian.sh" "$here/share-job.sh"
} | sha256sum | cut -c1-16)
image="$out/debian-$key.img"
if [ -f "$image" ]; then
  echo "$image"
  exit 0
fi

mkdir -p "$out"
root=$(mktemp -d "$out/debian-root.XXXXXX")
cleanup() {
  for m in dev/pts dev sys proc; do umount "$root/$m" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
start=$(date +%s)
echo "== debootstrap $suite from $mirror (${base//,/ })" >&2
debootstrap --variant=minbase --include="$base" "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 || {
  echo "make-debian.sh: debootstrap failed; the end of $out/debootstrap.log:" >&2
  tail -n 20 "$out/debootstrap.log" >&2
  exit 1
}
echo "   debootstrap took $(( $(date +%s) - start )) s" >&2
# The rest with apt in the new root, as on an installed system (polkitd, which ModemManager
# needs, cannot be configured by debootstrap's own first pass); no service starts meanwhile.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
echo "== apt-get install $extra" >&2
# shellcheck disable=SC2086
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $extra \
  >>"$out/debootstrap.log" 2>&1 || {
  echo "make-debian.sh: apt-get install in the root failed; the end of $out/debootstrap.log:" >&2
  tail -n 20 "$out/debootstrap.log" >&2
  exit 1
}
for m in dev/pts dev sys proc; do umount "$root/$m"; done
rm -f "$root/usr/sbin/policy-rc.d"
echo "   with the packages: $(( $(date +%s) - start )) s" >&2

# The modules, and their index made for the guest's kernel.
for m in "${modules[@]}"; do
  mkdir -p "$root/lib/modules/$kver/$(dirname "$m")"
  cp -a "$kdir/lib/modules/$kver/$m" "$root/lib/modules/$kver/$(dirname "$m")/"
done
cp "$kdir/lib/modules/$kver"/modules.{order,builtin,builtin.modinfo} "$root/lib/modules/$kver/"
depmod -b "$root" "$kver"

echo corvadock-guest >"$root/etc/hostname"
printf '/dev/vda / ext4 rw 0 1\n' >"$root/etc/fstab"
# The user who runs the upgrade: not root, in dialout as a factory line's user is.
chroot "$root" useradd -m -s /bin/sh -G dialout corvauser
# The job at boot, after udev and ModemManager; it stops the machine when it is done.
install -m 755 "$here/share-job.sh" "$root/usr/local/sbin/corva-job"
cat >"$root/etc/systemd/system/corva-job.service" <<'EOF'
[Unit]
Description=The upgrader's test job from the 9p share
After=systemd-udevd.service ModemManager.service multi-user.target
Wants=ModemManager.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/corva-job
StandardOutput=journal+console
EOF
mkdir -p "$root/etc/systemd/system/multi-user.target.wants" "$root/etc/systemd/system/default.target.wants"
ln -sf ../corva-job.service "$root/etc/systemd/system/default.target.wants/corva-job.service"
# Nothing that would reach for the network or run apt on its own while the job runs.
for unit in apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer systemd-timesyncd.service; do
  ln -sf /dev/null "$root/etc/systemd/system/$unit"
done
chroot "$root" apt-get clean
rm -rf "$root"/var/cache/apt/*.bin

# The image: the tree's size and room for the package and the logs.
size=$(( $(du -sm "$root" | cut -f1) + 300 ))
rm -f "$image.tmp"
mkfs.ext4 -q -F -L corvaroot -d "$root" "$image.tmp" "${size}M" >&2
mv "$image.tmp" "$image"
find "$out" -maxdepth 1 -name 'debian-*.img' ! -name "$(basename "$image")" -delete
echo "   the image took $(( $(date +%s) - start )) s in all, $size MiB" >&2
echo "$image"
