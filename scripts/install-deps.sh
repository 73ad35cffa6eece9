#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests and the demo need.
# The interface's sans-serif and monospaced faces are DejaVu Sans and DejaVu Sans Mono
# (fonts-dejavu-core), and its narrowest texts use DejaVu Sans Condensed (fonts-dejavu-extra, the
# same family's condensed cut); JUCE finds the font folders through fontconfig's fonts.conf
# (fontconfig-config). git gives each build its identifier. lintian checks the Debian package
# the package test makes (dpkg-dev, in build-essential, computes its dependencies).
# libvorbis-dev links the framework's Ogg Vorbis reader to the system's codec; libmpg123-dev
# decodes the render tool's MP3 input; libsox-fmt-mp3 lets sox write MP3 (the render tool's MP3
# tests encode with it, and the README pipes into it). liblilv-dev builds the benchmark that
# loads our LV2 beside the peers' (bench/Lv2SideBySide.cpp; the peers are found at run time).
set -euo pipefail

packages=(
    ardour
    build-essential
    clang
    cmake
    fontconfig-config
    fonts-dejavu-core
    fonts-dejavu-extra
    git
    googletest
    juce-modules-source
    libasound2-dev
    libbenchmark-dev
    libclang-rt-14-dev
    libcurl4-openssl-dev
    libflac-dev
    libfontconfig1-dev
    libfreetype-dev
    libgmock-dev
    libgtest-dev
    libgtk-3-dev
    libjack-jackd2-dev
    libjpeg-dev
    libmpg123-dev
    libpng-dev
    libsox-fmt-mp3
    libwebkit2gtk-4.0-dev
    libvorbis-dev
    libx11-dev
    libxcomposite-dev
    libxcursor-dev
    libxext-dev
    libxinerama-dev
    libxrandr-dev
    libxtst-dev
    libxsimd-dev
    liblilv-dev
    lilv-utils
    lintian
    lv2-dev
    ninja-build
    pkg-config
    sndfile-programs
    sordi
    sox
    xauth
    xvfb
    zlib1g-dev
)
# On x86-64, the vector kernels are also built for arm64 and run under qemu
# (scripts/checks/16-arm64-kernels.sh).
if [[ "$(uname -m)" == x86_64 ]]; then
    packages+=(g++-aarch64-linux-gnu qemu-user)
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
