#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the suite need,
# only those that are missing. As root it uses apt-get; otherwise it names them.
# "setup.sh bench" adds the libraries the benchmarks compare against.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libjpeg62-turbo-dev libtiff-dev libtiff-tools imagemagick libpixman-1-dev
  netpbm giflib-tools ghostscript
  xvfb xauth libx11-dev
  ffmpeg sox mscompress
)

# Libraries the benchmarks compare with (`make bench`, which passes --bench);
# no test needs them.
BENCH_PACKAGES=(
  libmagickcore-dev libgif-dev libstb-dev libopencv-imgproc-dev
  libavformat-dev libavcodec-dev
  libopencv-imgproc-dev libvips-dev
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing; install them as root:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
