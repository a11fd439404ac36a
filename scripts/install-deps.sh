#!/usr/bin/env bash
# Installs the Debian packages a job needs that this machine lacks; quiet when nothing is missing.
#   install-deps.sh [run|test|package] [--list]
#     run      building and running Pelk (the default)
#     test     run, plus what every test needs (GoogleTest, clang, jackd and PipeWire's JACK, the
#              emulator, valgrind, the install and package checks)
#     package  run, plus what making the Debian package needs
#     --list   print the profile's packages, one a line, and install nothing
set -euo pipefail

usage() {
  echo "usage: $0 [run|test|package] [--list]" >&2
  exit 2
}

profile=run
list=0
for argument in "$@"; do
  case $argument in
    run|test|package) profile=$argument ;;
    --list) list=1 ;;
    *) usage ;;
  esac
done

run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libasound2-dev
  libjack-jackd2-dev
  libcli11-dev
  libtomlplusplus-dev
)
# The .deb: the man pages (help2man), its dependencies (dpkg-shlibdeps) and its check (lintian).
package_packages=(
  help2man dpkg-dev lintian
)
test_packages=(
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  alsa-utils jackd2 pipewire pipewire-jack
  xvfb xauth x11-utils imagemagick
  qemu-system-x86 busybox-static cpio kmod xz-utils
  valgrind
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine xdotool wixl msitools
  "${package_packages[@]}"
  desktop-file-utils appstream shared-mime-info librsvg2-bin bash-completion
)

packages=("${run_packages[@]}")
case $profile in
  test) packages+=("${test_packages[@]}") ;;
  package) packages+=("${package_packages[@]}") ;;
esac

if [ $list = 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing for the $profile profile: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
if printf '%s\n' "${missing[@]}" | grep -qx jackd2; then
  # jackd2 asks whether to enable real-time scheduling; the answer does not matter for Pelk.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
fi
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
