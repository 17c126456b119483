#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Zelquin need.
#   tools/install-deps.sh            everything (what tools/run-all-tests.sh runs)
#   tools/install-deps.sh native     only the native build: the zelquin tool and its tests
#   tools/install-deps.sh SET...     the named sets: native, mlt, browser, cluster, package, windows, fuzz
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

# The native build: compiler, CMake, the test and benchmark libraries its configuration
# finds, FFmpeg's libraries and libexiv2 for the command-line tool.
native=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # command-line tool: FFmpeg's libraries
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev
  ffmpeg libjpeg62-turbo-dev
  # command-line tool: photo metadata (EXIF, ICC profiles)
  libexiv2-dev zlib1g-dev
  # command-line tool: the report (JSON) and --keep files; the tests check the HTML report's markup
  nlohmann-json3-dev libxml2-dev
  # command-line tool: CSV --keep files
  libcsv-dev
  # command-line tool: the tuning page's server (--tune)
  libcpp-httplib-dev
  # command-line tool: --align's motion estimate (phase correlation)
  libfftw3-dev
  # measuring; the quality benchmark (bench/quality) and its test
  time python3-numpy
)
# The MLT module (Kdenlive, Shotcut): MLT's headers and the real melt its tests render with;
# Python with its YAML library checks the editors' descriptions and fills the project files;
# Qt's qmllint checks Shotcut's form.
mlt=(
  libmlt-dev libmlt++-dev melt python3 python3-yaml qtdeclarative5-dev-tools
)
# The tuning page's test in a real headless browser, and the job-array script's test on a
# real single-node Slurm (each skips, saying why, where these are missing).
browser=(
  chromium chromium-driver python3-selenium
)
cluster=(
  slurm-wlm munge
)
# The install and package tests: the Debian package (cpack with dpkg-shlibdeps, installed
# in a throwaway root), the manual page's linters, the shells whose completions are checked.
package=(
  dpkg-dev file fakeroot lintian mandoc groff-base zsh fish
)
# The Windows module: cross toolchain and a Windows runtime to test it in.
windows=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 fonts-wine xvfb xauth imagemagick
)
# Fuzz targets: clang with libFuzzer and the sanitizer runtimes, and its OpenMP runtime.
fuzz=(
  clang-14 libclang-rt-14-dev libomp-14-dev
)

sets=("$@")
if [ ${#sets[@]} -eq 0 ]; then sets=(native mlt browser cluster package windows fuzz); fi
packages=()
for set in "${sets[@]}"; do
  case "$set" in
    native) packages+=("${native[@]}") ;;
    mlt) packages+=("${mlt[@]}") ;;
    browser) packages+=("${browser[@]}") ;;
    cluster) packages+=("${cluster[@]}") ;;
    package) packages+=("${package[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    *) echo "install-deps.sh: unknown package set '$set' (native, mlt, browser, cluster, package, windows, fuzz)" >&2; exit 2 ;;
  esac
done

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
