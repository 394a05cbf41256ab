#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, as root. Does nothing
# when everything is already there, so the other scripts can call it freely.
set -euo pipefail

packages=(
  cmake g++ make git pkg-config
  googletest libgtest-dev libbenchmark-dev valgrind
  g++-multilib
  g++-mingw-w64-i686 mingw-w64-tools
  g++-mingw-w64-x86-64 # the Windows x64 CLAP plug-in
  qtractor # its plug-in scanner, a foreign host the CLAP plug-in's tests load it in
  libsndfile1-dev libebur128-dev libcairo2-dev libcli11-dev libfftw3-dev
  clang-14 libclang-rt-14-dev
  # the LV2 plug-in: its headers, and the hosts its tests load it in
  lv2-dev liblilv-dev lilv-utils ffmpeg jalv jackd2 pipewire pipewire-bin
  # the Python package: its build, pip's offline install, its tests and Dask
  python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
  python3-pip python3-venv python3-setuptools python3-wheel python3-distributed python3-psutil
  # the Debian package (its man page, checks and test root) and the Windows archive
  help2man dpkg-dev file lintian debootstrap zip unzip
)
wine_packages=(wine wine32:i386 wine64)

missing=()
for p in "${packages[@]}" "${wine_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half needs the i386 architecture before the update.
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
"${sudo_cmd[@]}" apt-get install -y -qq "${wine_packages[@]}" >/dev/null
