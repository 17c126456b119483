#!/usr/bin/env bash
# Builds zelquin_engine_ab's engine module from another build's static engine library, so
# that an older engine can be timed beside this one in one process:
#   bench/engine-module.sh <source tree> <its build dir> <output .so>
# e.g. bench/engine-module.sh /path/to/old /path/to/old/build/release /tmp/old-engine.so
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 <source tree> <build dir> <output .so>" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
src=$1 build=$2 out=$3
lib="$build/engine/libzelquin_engine.a"
[ -f "$lib" ] || { echo "$0: no $lib" >&2; exit 1; }
# An engine of the OpenMP row loops needs libgomp; one of the engine's own pool, threads.
g++ -std=c++20 -O3 -DNDEBUG -fPIC -shared -fopenmp -pthread -Wl,-Bsymbolic -I"$src/engine/include" \
  -o "$out" "$here/EngineModule.cpp" -Wl,--whole-archive "$lib" -Wl,--no-whole-archive
