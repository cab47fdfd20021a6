#!/usr/bin/env bash
# Installs, once, the Debian packages that the native 32-bit build and its tests need.
# `setup.sh win32` installs instead what the Windows cross build and its DLL check need, and
# `setup.sh wine` what running it under Wine with a virtual display needs.
# `setup.sh bench` installs the native packages and, besides them, the benchmark's rivals.
# `setup.sh fuzz` installs what the libFuzzer build needs; `setup.sh coverage` the native packages
# and the coverage report's tool.
# Safe to run again: it asks apt-get only for what is missing.
set -euo pipefail

packages=(
  cmake make pkg-config g++-multilib
  zlib1g-dev:i386 libpng-dev:i386 libgtest-dev:i386 libgmock-dev:i386
  libcli11-dev nlohmann-json3-dev
  python3
  # user-mode emulation of older processors: the plug-in and its compression library on a
  # processor with SSE2 only, and with none
  qemu-user
  # counts the batch's flushes to the disk in the output checks
  strace
  # plughost's manual page, made from its help, and the checks of what it installs: the page's
  # lint, the bash completion, and netpbm's converters and Pillow as readers of its pictures
  help2man man-db bash netpbm python3-pil
)

# The Windows plug-in: the mingw-w64 cross compiler and pefile for the DLL check;
# for plughost.exe the header-only command-line and JSON libraries.
win32_packages=(
  cmake make python3
  g++-mingw-w64-i686 python3-pefile
  libcli11-dev nlohmann-json3-dev
)

# plughost.exe under Wine (make test-wine): 32-bit Wine, a virtual X display with xauth for
# xvfb-run, xdotool to drive the dialogs, ImageMagick's import for screenshots, and a font with
# the dialogs' Chinese glyphs.
wine_packages=(
  python3 wine wine32 xvfb xauth xdotool imagemagick fonts-wqy-zenhei
)

# The speed benchmark (make bench): spng as a rival reader, and the build machine's own 64-bit
# libpng for the reference reader printed beside the 32-bit figures.
bench_packages=(
  libspng-dev:i386 libpng-dev
  # the whole-command rivals of plughost: pngtopam and pamtopng
  netpbm
)

# The libFuzzer build (make fuzz): clang with its 32-bit fuzzer and sanitizer runtimes, and the
# 32-bit libraries that the plug-in and the fuzz targets link.
fuzz_packages=(
  cmake make python3 g++-multilib
  clang-14 libclang-rt-14-dev
  zlib1g-dev:i386 libpng-dev:i386
)

# Coverage figures (make coverage): gcovr to read gcov's counts, besides the native packages.
coverage_packages=(gcovr)

want_i386=1
if [ "${1:-}" = bench ]; then
  packages+=("${bench_packages[@]}")
fi
if [ "${1:-}" = fuzz ]; then
  packages=("${fuzz_packages[@]}")
fi
if [ "${1:-}" = coverage ]; then
  packages+=("${coverage_packages[@]}")
fi
if [ "${1:-}" = wine ]; then
  packages=("${wine_packages[@]}")
fi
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
install_missing() {
  if [ $need_i386 -eq 1 ]; then dpkg --add-architecture i386; fi
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
# Quiet, as the configure and the build are: apt-get's and dpkg's lines go to a log beside the
# build's, one line says what runs, and only a failure shows the log's end. V=1 shows everything.
if [ "${V:-0}" != 0 ]; then
  install_missing
  exit
fi
log=${SETUP_LOG:-$(cd "$(dirname "$0")/.." && pwd)/build/setup.log}
mkdir -p "$(dirname "$log")"
echo "setup: installing ${#missing[@]} Debian package(s) (log in $log)"
status=0
install_missing >"$log" 2>&1 || status=$?
if [ $status -ne 0 ]; then
  echo "setup: FAILED (exit $status); its last lines (all of them in $log, or run again with V=1):" >&2
  tail -n 40 "$log" >&2
  exit $status
fi
