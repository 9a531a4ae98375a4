#!/usr/bin/env bash
# Installs the Debian packages of the groups named (default: every group), so that each ./run
# command brings in only what it uses. Idempotent: packages already present are not touched, and
# apt runs only when something is missing.
#   tools/install-deps.sh [GROUP...]     groups: build gui test package windows fuzz vm
#   tools/install-deps.sh --list GROUP   prints the group's packages, one a line
#   tools/install-deps.sh --missing GROUP...   prints what is not installed yet; exit 1 if any
set -euo pipefail

# What ./run demo needs, and the base of every build: the compiler, CMake, and the libraries the
# programs link. GoogleTest is here too: every full build (./run build) makes the test programs.
group_build=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libminizip-dev libudev-dev libdeflate-dev
  libcli11-dev nlohmann-json3-dev
  libsqlite3-dev
  # The run history's shared server is reached through libpq.
  libpq-dev
  # Firmware signatures (minisign's format) are checked with libsodium.
  libsodium-dev
  libgtest-dev libgmock-dev
)
# The Qt window (./run build, ./run gui, ./run test): Qt 6 and the fonts its texts need.
group_gui=(
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  libgl-dev
  fonts-noto-cjk fonts-dejavu-core
)
# What the suite runs beyond its own programs (./run test, ./run sanitize, ./run bench).
group_test=(
  # A private PostgreSQL server for the run history's server tests; sqlite3 to look into a file,
  # and as the other program that holds a history file locked (tests/support/held_lock.h).
  postgresql sqlite3
  # corvadock-cli's completion scripts are tried in these shells too (tests/completion_test.sh).
  zsh fish
  # Info-ZIP's zip makes an encrypted package (firmware_package_test); lrzsz is the bench's
  # ZMODEM yardstick; python3 runs the pages' link check.
  zip lrzsz python3
  # The man pages are made from the programs' --help, and a test holds them to it.
  help2man
  # The signature tests sign firmware with the maker's own tool, keys made in each test.
  minisign
  # The window's screenshots for docs/ (tools/gui-screenshots.sh).
  xvfb xauth x11-apps procps
  # The window read as a screen reader reads it (ctest ui_accessibility): a private D-Bus session,
  # at-spi2-core's accessibility bus and registry, and AT-SPI's client for Debian's python3.
  dbus-daemon at-spi2-core gir1.2-atspi-2.0 python3-gi
  # The Menu key and Shift+F10 typed through the X server, as a keyboard's (ctest ui_real_keys).
  xdotool
)
# ./run package: the Debian package and its checks.
group_package=(help2man dpkg-dev file lintian appstream desktop-file-utils shared-mime-info)
# ./run windows and ./run windows-test: mingw-w64 with posix threads, zlib for mingw, GoogleTest's
# source, dpkg-source for Debian's minizip source package, wine to run the tests, NSIS; tclsh,
# which SQLite's own build uses to make its single-file source for mingw; python3 for the tests'
# serial peer. The Windows window's bitmaps and icon are made from the SVG artwork, and its
# screenshots taken under Xvfb.
group_windows=(
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev xz-utils tcl
  wine wine64 nsis python3
  librsvg2-bin imagemagick xdotool x11-utils xvfb xauth
  # corvadock-cli.exe's signature tests sign with the Linux minisign.
  minisign
)
# ./run fuzz: libFuzzer comes with clang.
group_fuzz=(clang libclang-rt-14-dev)
# The virtual machine of ./run vm-test (tools/vm/): QEMU under software emulation; a static
# busybox for its initramfs, kmod's depmod and modprobe to pick the kernel's modules, cpio to pack
# them; debootstrap and mkfs.ext4 for the Debian root the package is installed in.
group_vm=(qemu-system-x86 busybox-static kmod cpio debootstrap e2fsprogs)

all_groups=(build gui test package windows fuzz vm)

group_packages() {
  local name="group_$1[@]"
  if ! declare -p "group_$1" >/dev/null 2>&1; then
    echo "install-deps: no group '$1' (groups: ${all_groups[*]})" >&2
    exit 2
  fi
  printf '%s\n' "${!name}"
}

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing_of() {
  local group p
  declare -A seen=()
  for group in "$@"; do
    while read -r p; do
      [ -n "${seen[$p]:-}" ] && continue
      seen[$p]=1
      installed "$p" || echo "$p"
    done < <(group_packages "$group")
  done
}

case "${1:-}" in
  --list)
    group_packages "${2:?usage: install-deps.sh --list GROUP}"
    exit 0
    ;;
  --missing)
    shift
    for group in "$@"; do group_packages "$group" >/dev/null; done
    out=$(missing_of "$@")
    [ -z "$out" ] && exit 0
    echo "$out"
    exit 1
    ;;
esac

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=("${all_groups[@]}")
for group in "${groups[@]}"; do group_packages "$group" >/dev/null; done

mapfile -t missing < <(missing_of "${groups[@]}")
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing (${groups[*]}): ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
