#!/usr/bin/env bash
# Configures and builds into build/ (shared by run, test, bench and package).
# Without TAMVEL_TESTS only what building and running Tamvel needs is
# installed and only the program is built (with its resources); with
# TAMVEL_TESTS=1 (./scripts/test, ./scripts/bench) the test-only packages are
# installed too and everything is built, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/checkout-owner.sh
BUILD_DIR="${TAMVEL_BUILD_DIR:-build}"
if [[ ${TAMVEL_TESTS:-} == 1 ]]; then
  ./scripts/deps.sh --test
  testing=ON
  targets=()
else
  ./scripts/deps.sh
  testing=OFF
  targets=(--target tamvel)
fi
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING="$testing" "$@"
elif [[ $testing == ON ]] && ! grep -qx 'BUILD_TESTING:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
  cmake -S . -B "$BUILD_DIR" -DBUILD_TESTING=ON "$@"
fi
cmake --build "$BUILD_DIR" --parallel "${TAMVEL_JOBS:-$(nproc)}" "${targets[@]}"
