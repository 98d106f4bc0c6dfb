#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need (clang and its
# sanitizer and fuzzer runtimes for the clang build and the fuzz target), and only those that
# are missing. Safe to run again; never asks a question.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libtinyobjloader-dev libstb-dev
          libsdl2-dev libsdl2-ttf-dev fonts-liberation xvfb xdotool clang libclang-rt-dev)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
else
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
