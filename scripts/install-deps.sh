#!/usr/bin/env bash
# Installs the Debian packages Pelk needs that this machine lacks; quiet when nothing is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  libasound2-dev alsa-utils
  libjack-jackd2-dev jackd2
  libcli11-dev
  xvfb xauth x11-utils imagemagick
  qemu-system-x86 busybox-static cpio kmod xz-utils
  valgrind
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine xdotool
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# jackd2 asks whether to enable real-time scheduling; the answer does not matter for Pelk.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
