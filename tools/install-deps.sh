#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Zelquin needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # native build
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # command-line tool: FFmpeg's libraries
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev
  ffmpeg libjpeg62-turbo-dev
  # command-line tool: photo metadata (EXIF, ICC profiles)
  libexiv2-dev zlib1g-dev
  # command-line tool: the report (JSON) and --keep files; the tests check the HTML report's markup
  nlohmann-json3-dev libxml2-dev
  # Windows module: cross toolchain and a Windows runtime to test it in
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 fonts-wine xvfb xauth imagemagick
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes, and its OpenMP runtime
  clang-14 libclang-rt-14-dev libomp-14-dev
  # measuring
  time
  # the job-array script's test: a real single-node Slurm
  slurm-wlm munge
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
