#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Idempotent:
# packages already present are not touched, and apt runs only when something is missing.
#   tools/install-deps.sh           what the build, the tests and the Windows build need
#   tools/install-deps.sh vm        the test guest of ./run vm-test only
set -euo pipefail

# The test guest (tools/vm/, ./run vm-test): QEMU under software emulation, a static busybox for
# its initramfs, kmod's depmod and modprobe to pick the kernel's modules, cpio to pack them;
# debootstrap and mkfs.ext4 for the Debian root the package is installed in.
vm_packages=(qemu-system-x86 busybox-static kmod cpio debootstrap e2fsprogs)

packages=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libminizip-dev libudev-dev libdeflate-dev
  libgtest-dev libgmock-dev
  libcli11-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3
  # The run history's shared server: libpq, and a private server for the tests.
  libpq-dev postgresql
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libgl-dev
  fonts-noto-cjk fonts-dejavu-core
  clang libclang-rt-14-dev
  zip lrzsz xvfb xauth x11-apps procps
  help2man dpkg-dev file lintian appstream desktop-file-utils shared-mime-info
  # corvadock-cli's completion scripts are tried in these shells too (tests/completion_test.sh).
  zsh fish
  # The Windows build (./run windows): mingw-w64 with posix threads, zlib for mingw, GoogleTest's
  # source, dpkg-source for Debian's minizip source package, wine to run the tests, NSIS;
  # tclsh, which SQLite's own build uses to make its single-file source for mingw.
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev xz-utils tcl
  wine wine64 nsis python3
  # The Windows window: its bitmaps and icon made from the SVG artwork; its screenshots under Xvfb.
  librsvg2-bin imagemagick xdotool x11-utils
)

if [ $# -gt 0 ]; then
  wanted=()
  for group in "$@"; do
    case $group in
      vm) wanted+=("${vm_packages[@]}") ;;
      *) echo "install-deps.sh: unknown group $group (known: vm)" >&2; exit 2 ;;
    esac
  done
  packages=("${wanted[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
