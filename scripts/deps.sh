#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need; with the argument
# "fuzz", also clang and its libFuzzer runtime for scripts/fuzz.sh.
# Does nothing when they are all present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libmimalloc-dev
    qt6-base-dev qt6-tools-dev qt6-svg-dev qt6-translations-l10n
    libcurl4-openssl-dev libssl-dev libidn2-dev
    libgumbo-dev
    libx11-dev libxi-dev libxtst-dev libxres-dev libxfixes-dev libxdamage-dev libglib2.0-dev
    zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-wayland weston
    xvfb xdotool xauth x11-utils icewm xclip imagemagick fonts-noto-cjk
    adwaita-icon-theme hicolor-icon-theme shared-mime-info
    unicode-data
    ntfs-3g
    btrfs-progs dosfstools fusefat exfat-fuse exfatprogs
    lld
)
if [ "${1:-}" = "fuzz" ]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps.sh: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
# The downloaded package files are not needed once installed; the build needs the disk.
$SUDO apt-get clean
