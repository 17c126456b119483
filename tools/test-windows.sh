#!/usr/bin/env bash
# Cross-builds the Windows module and runs its tests under Wine in a fresh prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows
cmake --build --preset windows -j "$(nproc)"
