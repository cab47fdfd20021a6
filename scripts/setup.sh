#!/usr/bin/env bash
# Installs, once, the Debian packages that the native 32-bit build and its tests need.
# `setup.sh win32` installs instead what the Windows cross build and its DLL check need.
# Safe to run again: it asks apt-get only for what is missing.
set -euo pipefail

packages=(
  cmake make pkg-config g++-multilib
  zlib1g-dev:i386 libpng-dev:i386 libgtest-dev:i386 libgmock-dev:i386
  libcli11-dev nlohmann-json3-dev
  python3
)

# The Windows plug-in: the mingw-w64 cross compiler, its static zlib, and pefile for the DLL check.
win32_packages=(
  cmake make python3
  g++-mingw-w64-i686 libz-mingw-w64-dev python3-pefile
)

want_i386=1
if [ "${1:-}" = win32 ]; then
  packages=("${win32_packages[@]}")
  want_i386=0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_i386=0
if [ $want_i386 -eq 1 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run this once as root, then try again:" >&2
  echo "  sudo bash scripts/setup.sh ${1:-}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
