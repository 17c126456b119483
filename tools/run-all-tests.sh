#!/usr/bin/env bash
# Installs what is needed, builds every target and runs every test suite:
#   1. the native optimised build and its tests (the benchmarks are built, not run as a gate),
#   2. the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
#   3. the cross-built Windows module and its tests under Wine,
#   4. a bounded run of every fuzz target (clang, ASan and UBSan; tools/run-fuzzers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)

step() { printf '\n==== %s\n' "$*"; }

step "installing packages"
bash tools/install-deps.sh

step "native build"
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

step "native build under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

step "Windows module under Wine"
bash tools/test-windows.sh

step "fuzz targets, 45 s each, all at once"
bash tools/run-fuzzers.sh 45

step "all suites passed"
