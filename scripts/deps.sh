#!/usr/bin/env bash
# Installs, quietly and only when missing, the Debian packages that the build,
# the tests, the example sessions, the benchmarks, the .deb and the Python
# package (Debian's python3 with its numpy, scipy, ...) need, and those
# of the preset given, if it needs more.
# Usage: scripts/deps.sh [preset]
set -euo pipefail
packages=(cmake make g++ pkg-config binutils libgtest-dev libgmock-dev nlohmann-json3-dev valgrind
          libbenchmark-dev liblapack-dev libblas3 libopenblas-dev libfftw3-dev libboost-math-dev dpkg-dev file
          python3 python3-dev pybind11-dev python3-numpy python3-pytest python3-scipy
          python3-nibabel python3-matplotlib python3-dask python3-distributed python3-threadpoolctl)
case ${1:-} in
  clang | tsan) packages+=(clang) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  aarch64) packages+=(g++-aarch64-linux-gnu qemu-user googletest) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
