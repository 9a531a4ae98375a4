#!/usr/bin/env bash
# The test guest: Debian's own kernel (linux-image-amd64, fetched with apt-get download and
# unpacked in the build tree, never installed) and a busybox initramfs with only the modules the
# guest needs (the xHCI controller, usbserial and ftdi_sio, 9p over virtio) and corvadock-cli with
# the libraries ldd names; the same initramfs boots a Debian root from a disk. Both are cached in OUT by the hashes of their inputs; prints the
# kernel's and the initramfs' paths, one a line.
#   tools/vm/make-guest.sh BIN OUT   BIN: the folder with corvadock-cli; OUT: build/vm
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:?usage: make-guest.sh BIN OUT}
out=${2:?usage: make-guest.sh BIN OUT}
mkdir -p "$out/debs"
out=$(cd "$out" && pwd)

# The kernel package linux-image-amd64 stands for, as apt knows it now.
kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
if [ -z "$kpkg" ]; then
  echo "make-guest.sh: apt knows no linux-image-amd64 (run apt-get update)" >&2
  exit 1
fi
kver=${kpkg#linux-image-}
kdeb=$(ls "$out/debs/${kpkg}_"*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$kdeb" ]; then
  (cd "$out/debs" && apt-get download "$kpkg" >/dev/null 2>"$out/debs/download.err") || {
    echo "make-guest.sh: apt-get download $kpkg failed:" >&2
    cat "$out/debs/download.err" >&2
    exit 1
  }
  kdeb=$(ls "$out/debs/${kpkg}_"*.deb | head -n 1)
fi
kdir="$out/kernel-$kver"
if [ ! -f "$kdir/.unpacked" ]; then
  rm -rf "$kdir"
  dpkg-deb -x "$kdeb" "$kdir"
  touch "$kdir/.unpacked"
fi
kernel="$kdir/boot/vmlinuz-$kver"

# The last four mount a Debian root from the guest's disk (tools/vm/make-debian.sh).
modules=(xhci_pci ftdi_sio virtio_pci 9pnet_virtio 9p virtio_blk crc32c_generic ext4)
cli="$bin/corvadock-cli"
busybox=$(command -v busybox || true)
if [ -z "$busybox" ] || ! file -L "$busybox" | grep -q 'statically linked'; then
  echo "make-guest.sh: a static busybox is needed (Debian's busybox-static)" >&2
  exit 1
fi
# The program's libraries as ldd names them (the loader too), resolved to their files.
libs=$(ldd "$cli" | awk '$3 ~ /^\// {print $3} $1 ~ /^\// {print $1}' | sort -u)

key=$( {
  # The contents alone: the same inputs reached by another path are the same image.
  sha256sum <"$kdeb"
  cat "$busybox" "$cli" "$here/guest-init.sh" "$here/share-job.sh" "$here/make-guest.sh" | sha256sum
  for l in $libs; do sha256sum <"$l"; done
  echo "${modules[*]}"
} | sha256sum | cut -c1-16)
initrd="$out/initramfs-$key.cpio.gz"
if [ ! -f "$initrd" ]; then
  root=$(mktemp -d "$out/root.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,share,root,etc,usr/bin,"lib/modules/$kver"}
  cp "$busybox" "$root/bin/busybox"
  for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -sf busybox "$root/bin/$applet"
  done
  install -m 755 "$here/guest-init.sh" "$root/init"
  install -m 755 "$here/share-job.sh" "$root/bin/share-job"
  # Without its debug information: the guest unpacks every byte of the image into memory.
  objcopy --strip-debug "$cli" "$root/usr/bin/corvadock-cli"
  for l in $libs; do
    mkdir -p "$root$(dirname "$l")"
    cp -L "$l" "$root$l"
  done
  # The modules and what they depend on, as modprobe resolves them in the unpacked tree.
  mdir="$kdir/lib/modules/$kver"
  [ -f "$mdir/modules.dep" ] || depmod -b "$kdir" "$kver"
  for m in "${modules[@]}"; do
    modprobe -d "$kdir" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
  done | sort -u | while read -r ko; do
    rel=${ko#"$kdir"/}
    mkdir -p "$root/$(dirname "$rel")"
    cp "$ko" "$root/$rel"
  done
  cp "$mdir"/modules.order "$mdir"/modules.builtin "$mdir"/modules.builtin.modinfo "$root/lib/modules/$kver/"
  depmod -b "$root" "$kver"
  echo "root:x:0:0:root:/root:/bin/sh" >"$root/etc/passwd"
  echo "root:x:0:" >"$root/etc/group"
  (cd "$root" && find . -print0 | cpio --null -o -H newc --quiet | gzip -1) >"$initrd.tmp"
  mv "$initrd.tmp" "$initrd"
  # Older images of other inputs are of no further use.
  find "$out" -maxdepth 1 -name 'initramfs-*.cpio.gz' ! -name "$(basename "$initrd")" -delete
fi
echo "$kernel"
echo "$initrd"
