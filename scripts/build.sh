#!/usr/bin/env bash
# Configures and builds into build/ (shared by run, test and bench). With
# TAMVEL_TESTS=1 (set by ./scripts/test and ./scripts/bench) the packages that
# only tests and benchmarks use are installed and the tests are built too;
# otherwise only what building and running Tamvel needs is installed, and a
# new build folder is set up without the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TAMVEL_BUILD_DIR:-build}"
if [[ ${TAMVEL_TESTS:-} == 1 ]]; then
  ./scripts/deps.sh --test
  testing=ON
else
  ./scripts/deps.sh
  testing=OFF
fi
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$testing" "$@"
elif [[ $testing == ON ]] && ! grep -qx 'BUILD_TESTING:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S . -B "$BUILD_DIR" -DBUILD_TESTING=ON "$@"
fi
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
