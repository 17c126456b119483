#!/usr/bin/env bash
# The ground-truth quality benchmark in one command:
#   bench/quality/run.sh build/release [--clips A,B] [--methods 'A;B'] [--threads N] ...
# Clips are made once (deterministically) in BUILD/bench-quality/clips and remade when their
# recipe changes. Needs python3 with numpy (tools/install-deps.sh native) and ffmpeg.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [bench.py options]" >&2
  exit 2
fi
build=$1
shift
# Debian's python3 (with python3-numpy), not one a version manager put first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$(dirname "$0")/bench.py" --zelquin "$build/cli/zelquin" --work "$build/bench-quality" "$@"
