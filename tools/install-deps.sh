#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent: apt-get update runs only when a package is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang-14 libclang-rt-14-dev pkg-config
  # engine dependencies
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libfreetype-dev libogg-dev libvorbis-dev
  libtheora-dev libode-dev libsdl1.2-dev libsdl-mixer1.2-dev
  # platform: OpenGL ES 1.1 through EGL, Mesa's software renderer, X server for runs
  libgles-dev libegl-dev libgl1-mesa-dri xvfb xauth x11-apps fonts-dejavu-core
  # the browser opener the device layer starts
  xdg-utils
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libucl-dev xdotool
  # the benchmarks' instruction counts (--instructions) and their callgrind header
  valgrind
  libfftw3-dev libpugixml-dev libtinyxml2-dev
  # the HTTP client's loopback test server and its benchmark peer
  lighttpd libcurl4-openssl-dev
  # the tests' own network namespaces (their loopback, the LAN search's veth pair)
  iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
