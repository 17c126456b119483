#!/usr/bin/env bash
# The main job on the bundled demo clip: installs the native build's packages (no Windows
# toolchain, no Wine, no clang), builds the release preset and cleans samples/storm-birds.mp4
# (a storm sky with birds darting across) into out/:
#   out/storm-birds-clean.mp4    the cleaned clip
#   out/storm-birds-preview.png  frame 35 in the four views side by side: repaired,
#                                detected pixels, repair weight, regions ringed
# ZELQUIN_BUILD_DIR picks another build folder for the release preset (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ZELQUIN_BUILD_DIR:-build/release}

bash tools/install-deps.sh native
cmake --preset release -B "$build_dir"
cmake --build "$build_dir" --target zelquin -j "$(nproc)"

zelquin="$build_dir/cli/zelquin"
mkdir -p out
"$zelquin" --overwrite samples/storm-birds.mp4 out/storm-birds-clean.mp4
"$zelquin" --overwrite samples/storm-birds.mp4 --preview out/storm-birds-preview.png --frame 35 --view all
echo "cleaned clip: out/storm-birds-clean.mp4, preview: out/storm-birds-preview.png"
